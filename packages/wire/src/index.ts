// Records and constants shared by the client and the local server.

export * from "./constants.js";
export * from "./records.js";
export * from "./frames.js";
export * from "./inputs.js";
export * from "./answers.js";
export * from "./operations.js";
export * from "./routes.js";
export { BODIES, MAX_TEAM_TEXT, SKILL_NAME, type BodyIssue, type BodySchema } from "./bodies.js";
