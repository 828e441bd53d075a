// The database file holds the person's keys: other local users can read
// neither it nor its folder, whether the server creates them or finds them.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import Database from "better-sqlite3";
import { Docs, openDb } from "../src/db.js";

const mode = (p: string) => statSync(p).mode & 0o777;
const roots: string[] = [];
afterEach(() => roots.splice(0).forEach((r) => rmSync(r, { recursive: true, force: true })));

function root(): string {
  const r = mkdtempSync(path.join(tmpdir(), "tvn-store-"));
  roots.push(r);
  chmodSync(r, 0o755);
  return r;
}

/** Opens the database, writes a key (so the write-ahead files exist) and answers the modes found. */
function openAndWrite(file: string, privateFolder: boolean) {
  const db = openDb(file, { privateFolder });
  db.prepare("INSERT INTO secret_values (name, value) VALUES (?, ?)").run("OPENAI_API_KEY", "sk-test");
  const modes = {
    folder: mode(path.dirname(file)),
    db: mode(file),
    wal: mode(file + "-wal"),
    shm: mode(file + "-shm"),
  };
  db.close();
  return modes;
}

describe("database files", () => {
  it("creates the data folder 0700 and the database files 0600", () => {
    const file = path.join(root(), "data", "com.tolvane.app", "tolvane-server.sqlite");
    expect(openAndWrite(file, true)).toEqual({ folder: 0o700, db: 0o600, wal: 0o600, shm: 0o600 });
    expect(mode(path.dirname(path.dirname(file)))).toBe(0o700);
  });

  it("tightens an existing data folder and database files at start", () => {
    const folder = path.join(root(), "com.tolvane.app");
    mkdirSync(folder, { mode: 0o755 });
    const file = path.join(folder, "tolvane-server.sqlite");
    openDb(file).close();
    writeFileSync(file + "-journal", "");
    for (const p of [folder, file, file + "-journal"]) chmodSync(p, p === folder ? 0o755 : 0o644);

    expect(openAndWrite(file, true)).toEqual({ folder: 0o700, db: 0o600, wal: 0o600, shm: 0o600 });
    expect(mode(file + "-journal")).toBe(0o600);
  });

  it("leaves the folder of a database placed elsewhere as it is, but not the database files", () => {
    const folder = root();
    const file = path.join(folder, "custom.sqlite");
    writeFileSync(file, "");
    chmodSync(file, 0o644);
    expect(openAndWrite(file, false)).toEqual({ folder: 0o755, db: 0o600, wal: 0o600, shm: 0o600 });
  });
});

describe("documents added together", () => {
  it("are removed at the next start when the server stopped before their last was written", () => {
    const file = path.join(root(), "tolvane-server.sqlite");
    // A file of an earlier version, whose documents carry no batch.
    const old = new Database(file);
    old.exec("CREATE TABLE docs (kind TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))");
    old.prepare("INSERT INTO docs (kind, id, data) VALUES ('bot', 'bot_kept', '{}')").run();
    old.close();

    let db = openDb(file);
    db.prepare("INSERT INTO pending_batches (id) VALUES ('b1')").run();
    db.prepare("INSERT INTO docs (kind, id, data, batch) VALUES ('bot', 'bot_half', '{}', 'b1'), ('bot', 'bot_done', '{}', 'b0')").run();
    expect(new Docs(db).list("bot")).toHaveLength(2);
    db.close();

    db = openDb(file);
    expect(db.prepare("SELECT id FROM docs ORDER BY rowid").all()).toEqual([{ id: "bot_kept" }, { id: "bot_done" }]);
    expect(db.prepare("SELECT COUNT(*) AS n FROM pending_batches").get()).toEqual({ n: 0 });
    db.close();
  });
});
