// Records and constants shared by the client and the local server.

export * from "./constants.js";
export * from "./records.js";
export * from "./frames.js";
export * from "./answers.js";
export * from "./operations.js";
export * from "./routes.js";
export * from "./bodies.js";
