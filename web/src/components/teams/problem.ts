import { ApiError } from "../../lib/api";

/** The largest team file, in bytes, read from disk; a file of exactly this size is accepted. */
export const MAX_FILE_BYTES = 1_000_000;

export const TOO_LARGE = "That file is too large for a team package.";

/** The texts shown for a failed request: the server's issues, else its code, else the error's message. */
export function problem(error: unknown): string[] {
  if (error instanceof ApiError) return error.issues.length > 0 ? [...error.issues] : [error.code];
  if (error instanceof Error) return [error.message];
  return [String(error)];
}
