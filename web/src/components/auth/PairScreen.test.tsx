import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { ApiError, api } from "../../lib/api";
import { ADVICE, UNREACHABLE, UNREACHABLE_ADVICE } from "../../lib/failure";
import { guessDeviceName, PairScreen } from "./PairScreen";

afterEach(() => {
  vi.restoreAllMocks();
  window.history.replaceState(null, "", "/");
});

describe("guessDeviceName", () => {
  it.each([
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148", "iPhone"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15", "iPad"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7; iPad) AppleWebKit/605.1.15", "iPad"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126 Mobile", "Android phone"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Safari/605.1.15", "Mac browser"],
    ["Mozilla/5.0 (X11; Linux x86_64) Chrome/126", "Browser"],
    ["", "Browser"],
  ])("%s → %s", (ua, name) => {
    expect(guessDeviceName(ua)).toBe(name);
  });
});

describe("PairScreen", () => {
  const codeField = () => screen.getByLabelText("Pairing code") as HTMLInputElement;
  const nameField = () => screen.getByLabelText("This device") as HTMLInputElement;
  const pairButton = () => screen.getByRole("button", { name: "Pair" }) as HTMLButtonElement;

  it("takes the code from the fragment unchanged, and upper-cases what is typed", () => {
    window.history.replaceState(null, "", "/pair#code=ab12-Cd34&x=1");
    render(<PairScreen />);
    expect(codeField().value).toBe("ab12-Cd34");
    fireEvent.change(codeField(), { target: { value: "wxyz" } });
    expect(codeField().value).toBe("WXYZ");
  });

  it("is disabled while the code is blank", () => {
    render(<PairScreen />);
    expect(codeField().value).toBe("");
    expect(pairButton().disabled).toBe(true);
    fireEvent.change(codeField(), { target: { value: "   " } });
    expect(pairButton().disabled).toBe(true);
  });

  it("pairs with the code and the trimmed name, then loads / anew", async () => {
    const pair = vi.spyOn(api, "pair").mockResolvedValue({ device: { id: "d", name: "n", createdAt: 1, lastSeenAt: 1 } });
    const replace = vi.spyOn(window.location, "replace").mockImplementation(() => {});
    render(<PairScreen />);
    fireEvent.change(codeField(), { target: { value: "abcd2345" } });
    fireEvent.change(nameField(), { target: { value: "  My phone " } });
    await act(async () => fireEvent.click(pairButton()));
    expect(pair).toHaveBeenCalledWith("ABCD2345", "My phone");
    expect(replace).toHaveBeenCalledWith("/");
  });

  it.each([
    [new ApiError(400, "invalid_code"), ["invalid_code", ADVICE.invalid_code]],
    [new ApiError(429, "rate_limited", ["too many tries: wait a minute"]), ["too many tries: wait a minute"]],
    [new ApiError(400, "code_spent"), ["code_spent", ADVICE.code_spent]],
    [new TypeError("Failed to fetch"), [UNREACHABLE, UNREACHABLE_ADVICE]],
  ])("shows what the server said (%s), else its code with advice, and can try again", async (err, lines) => {
    vi.spyOn(api, "pair").mockRejectedValue(err);
    const replace = vi.spyOn(window.location, "replace").mockImplementation(() => {});
    render(<PairScreen />);
    fireEvent.change(codeField(), { target: { value: "X" } });
    await act(async () => fireEvent.click(pairButton()));
    expect([...screen.getByRole("alert").querySelectorAll("span")].map((p) => p.textContent)).toEqual(lines);
    expect(pairButton().disabled).toBe(false);
    expect(replace).not.toHaveBeenCalled();
  });
});
