/** The largest team file, in bytes, read from disk; a file of exactly this size is accepted. */
export const MAX_FILE_BYTES = 1_000_000;

export const TOO_LARGE = "That file is too large for a team package.";
