// What a benchmark prints beside its figures, so that a figure can be read
// against the build and the machine it came from: the commit measured
// (marked when the worktree has changes of its own) and the load average.
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

function git(args) {
  try {
    return execFileSync("git", ["-C", here, ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/** The commit of the working tree, "+ changes" when it differs from it; "unknown" outside a checkout. */
export function commit() {
  const head = git(["rev-parse", "--short=12", "HEAD"]);
  if (!head) return "unknown";
  return git(["status", "--porcelain", "--untracked-files=no"]) ? `${head} + changes` : head;
}

/** The load average over 1, 5 and 15 minutes, as one line. */
export function load() {
  return os.loadavg().map((l) => l.toFixed(1)).join(" ");
}

/** The line a benchmark opens with: its name, the commit and the load. */
export function machineLine(name) {
  return `${name}: commit ${commit()}, ${os.cpus().length} cores, load average ${load()}`;
}
