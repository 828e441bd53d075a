// Folders: the listing below the home folder; there is no native folder
// chooser here. Behind the test controls the chooser's next answer can be
// scripted and the listing can be rooted at a fixture folder.

import { readdirSync, realpathSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";

export function registerFs(app: App): void {
  const r = app.router;

  r.add("chooseFolder", () => {
    const scripted = app.test ? app.docs.get<{ path: string | null }>(TEST_FS, "choose") : undefined;
    if (!scripted) throw new HttpError(501, "not_supported");
    app.docs.del(TEST_FS, "choose");
    return { json: { path: scripted.path } };
  });
  r.add("dirs", (ctx) => {
    const home = app.test ? app.docs.get<{ path: string }>(TEST_FS, "home")?.path : undefined;
    return { json: listDirs(ctx.query.get("path"), home) };
  });
}

const TEST_FS = "testfs";

export const fsTestControls = {
  /** The folder chooser's next answer: a path, or null for a cancel. */
  scriptChoice(app: App, path: unknown): void {
    if (path !== null && typeof path !== "string") throw invalid("path must be a text or null");
    app.docs.put(TEST_FS, "choose", { path });
  },
  /** The home folder of the listing; null goes back to the real one. */
  setHome(app: App, path: unknown): void {
    if (path === null) app.docs.del(TEST_FS, "home");
    else if (typeof path === "string" && path !== "") app.docs.put(TEST_FS, "home", { path });
    else throw invalid("path must be a folder or null");
  },
};

/** The folders below a folder inside the home folder (never outside it). */
export function listDirs(raw: string | null, home = os.homedir()) {
  const homeReal = realpathSync(home);
  let target: string;
  try {
    target = realpathSync(raw ? path.resolve(homeReal, raw) : homeReal);
  } catch {
    throw notFound();
  }
  if (target !== homeReal && !target.startsWith(homeReal + path.sep)) throw new HttpError(403, "outside_home", ["only folders inside your home folder can be listed"]);
  if (!statSync(target).isDirectory()) throw invalid("path is not a folder");
  const dirs = readdirSync(target, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith("."))
    .map((d) => ({ name: d.name, path: path.join(target, d.name) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return { path: target, parent: target === homeReal ? null : path.dirname(target), home: homeReal, dirs };
}
