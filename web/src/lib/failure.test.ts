import { describe, expect, it } from "vitest";
import { ApiError, NoAnswer } from "./api";
import { ADVICE, failureText, NOT_ANSWERING, TIMED_OUT, TIMED_OUT_ADVICE, UNREACHABLE, UNREACHABLE_ADVICE } from "./failure";

describe("failureText", () => {
  it.each<[string, unknown, { texts: string[]; advice: string | null } | null]>([
    ["the server's issues, without advice", new ApiError(400, "invalid", ["name must be lowercase words joined by dashes", ""]), { texts: ["name must be lowercase words joined by dashes"], advice: null }],
    ["a known code with its advice", new ApiError(404, "empty_kesta"), { texts: ["empty_kesta"], advice: ADVICE.empty_kesta! }],
    ["a code the table does not know, bare", new ApiError(409, "something_else"), { texts: ["something_else"], advice: null }],
    ["an unknown server failure, with the general advice", new ApiError(503, "overloaded"), { texts: ["overloaded"], advice: ADVICE.internal! }],
    ["a gateway timeout", new ApiError(504, "request_timeout"), { texts: ["request_timeout"], advice: TIMED_OUT_ADVICE }],
    ["a fetch that got no answer (Chromium)", new TypeError("Failed to fetch"), { texts: [UNREACHABLE], advice: UNREACHABLE_ADVICE }],
    ["a fetch that got no answer (Firefox)", new TypeError("NetworkError when attempting to fetch resource."), { texts: [UNREACHABLE], advice: UNREACHABLE_ADVICE }],
    ["a request the server took and never answered", new NoAnswer(15_000), { texts: [NOT_ANSWERING], advice: ADVICE.no_answer! }],
    ["a request's time limit", new DOMException("signal timed out", "TimeoutError"), { texts: [TIMED_OUT], advice: TIMED_OUT_ADVICE }],
    ["a type error of the code itself, as its message", new TypeError("x is undefined"), { texts: ["x is undefined"], advice: null }],
    ["a client's own text", "A skill named \"a\" exists.", { texts: ["A skill named \"a\" exists."], advice: null }],
    ["a request the view cancelled: nothing", new DOMException("aborted", "AbortError"), null],
    ["no failure: nothing", null, null],
  ])("%s", (_, err, shown) => expect(failureText(err)).toEqual(shown));
});
