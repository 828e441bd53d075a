// The client's files for browsers and phones, from TVN_WEB_DIR, with the
// index page for every path that names no file.

import { createReadStream, statSync } from "node:fs";
import path from "node:path";
import type { ServerResponse } from "node:http";

/**
 * The content security policy of the client's pages: the one the desktop
 * shell's window gives them (its manifest in apps/desktop holds the text, and
 * the server's tests check that the two agree), so a browser or phone runs
 * the client under the same rules as the shell does.
 */
export const CLIENT_CSP =
  "default-src 'self'; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost; " +
  "img-src 'self' data: blob: http://127.0.0.1:* https:; media-src 'self' blob: data:; " +
  "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; frame-src 'none'; " +
  "object-src 'none'";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".jpg": "image/jpeg",
  ".webp": "image/webp",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
};

function isFile(p: string): boolean {
  try {
    return statSync(p).isFile();
  } catch {
    return false;
  }
}

/** Resolves a URL path inside the folder; undefined when it would leave it. */
export function resolveInside(root: string, urlPath: string): string | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return undefined;
  }
  if (decoded.includes("\0")) return undefined;
  const base = path.resolve(root);
  const full = path.resolve(base, "." + path.posix.normalize("/" + decoded));
  if (full !== base && !full.startsWith(base + path.sep)) return undefined;
  return full;
}

export function serveStatic(webDir: string | undefined, urlPath: string, method: string, res: ServerResponse): void {
  if (!webDir || (method !== "GET" && method !== "HEAD")) {
    res.statusCode = webDir ? 405 : 404;
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.end(webDir ? "Method not allowed\n" : "Not found\n");
    return;
  }
  let file = resolveInside(webDir, urlPath);
  if (file && !isFile(file)) file = undefined;
  const index = path.join(path.resolve(webDir), "index.html");
  if (!file) {
    if (!isFile(index)) {
      res.statusCode = 404;
      res.setHeader("Content-Type", "text/plain; charset=utf-8");
      res.end("Not found\n");
      return;
    }
    file = index;
  }
  const ext = path.extname(file).toLowerCase();
  res.statusCode = 200;
  res.setHeader("Content-Type", TYPES[ext] ?? "application/octet-stream");
  res.setHeader("X-Content-Type-Options", "nosniff");
  if (ext === ".html") res.setHeader("Content-Security-Policy", CLIENT_CSP);
  const name = path.basename(file);
  res.setHeader("Cache-Control", name === "index.html" || name === "sw.js" ? "no-cache" : "public, max-age=3600");
  if (method === "HEAD") {
    res.end();
    return;
  }
  createReadStream(file).on("error", () => res.destroy()).pipe(res);
}
