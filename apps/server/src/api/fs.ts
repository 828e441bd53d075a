// Folders: the listing below the home folder; there is no native folder
// chooser here.

import { readdirSync, realpathSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { App } from "../context.js";
import { HttpError, invalid, notFound } from "../http.js";

export function registerFs(app: App): void {
  const r = app.router;

  r.add("chooseFolder", () => {
    throw new HttpError(501, "not_supported");
  });
  r.add("dirs", (ctx) => ({ json: listDirs(ctx.query.get("path")) }));
}

/** The folders below a folder inside the home folder (never outside it). */
export function listDirs(raw: string | null, home = os.homedir()) {
  const homeReal = realpathSync(home);
  let target: string;
  try {
    target = realpathSync(raw ? path.resolve(homeReal, raw) : homeReal);
  } catch {
    throw notFound();
  }
  if (target !== homeReal && !target.startsWith(homeReal + path.sep)) throw new HttpError(403, "outside_home");
  if (!statSync(target).isDirectory()) throw invalid("path is not a folder");
  const dirs = readdirSync(target, { withFileTypes: true })
    .filter((d) => d.isDirectory() && !d.name.startsWith("."))
    .map((d) => ({ name: d.name, path: path.join(target, d.name) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return { path: target, parent: target === homeReal ? null : path.dirname(target), home: homeReal, dirs };
}
