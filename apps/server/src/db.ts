// Storage: one SQLite database (a file in the user's data folder, or in
// memory for tests). Records are kept as JSON documents keyed by kind and id,
// in creation order; messages have their own table with a sequence number for
// paging; sign-in and pairing secrets are stored as hashes only. Many
// documents added together (an import) are written in several short
// transactions and show all at once when the last is written.

import Database from "better-sqlite3";
import { randomUUID } from "node:crypto";
import { nextTurn } from "./json.js";
import { chmodSync, closeSync, existsSync, mkdirSync, openSync } from "node:fs";
import path from "node:path";

export type DB = Database.Database;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS docs (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  data TEXT NOT NULL,
  batch TEXT,
  PRIMARY KEY (kind, id)
);
CREATE TABLE IF NOT EXISTS pending_batches (
  id TEXT PRIMARY KEY NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  thread_id TEXT NOT NULL,
  data TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_thread ON messages (thread_id, seq);
CREATE TABLE IF NOT EXISTS account (
  one INTEGER PRIMARY KEY CHECK (one = 1),
  data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS claims (
  claim_hash TEXT PRIMARY KEY,
  state_hash TEXT NOT NULL UNIQUE,
  return_to TEXT,
  granted INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS signin_codes (
  code_hash TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pairing_codes (
  code_hash TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS secret_values (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
`;

const TABLES = ["docs", "pending_batches", "messages", "account", "sessions", "claims", "signin_codes", "pairing_codes", "devices", "secret_values"];

/** The database file's default place: the user's data folder for the application. */
export function defaultDbPath(env: NodeJS.ProcessEnv): string {
  const home = env.HOME ?? ".";
  const base = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME) ? env.XDG_DATA_HOME : path.join(home, ".local", "share");
  return path.join(base, "com.tolvane.app", "tolvane-server.sqlite");
}

/** The files SQLite keeps for a database: the file itself, its write-ahead log, shared memory and journal. */
const DB_FILE_SUFFIXES = ["", "-wal", "-shm", "-journal"];

/**
 * The database holds the person's keys, so it is readable by its owner only:
 * missing folders are created 0700, the database files are 0600 (an existing
 * file is tightened before it is opened, and SQLite gives the files it adds
 * the database file's mode). With `privateFolder`, the folder is the server's
 * own data folder and is tightened to 0700 as well.
 */
function makePrivate(file: string, privateFolder: boolean): void {
  const folder = path.dirname(file);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  if (privateFolder) chmodSync(folder, 0o700);
  if (!existsSync(file)) closeSync(openSync(file, "a", 0o600));
  for (const suffix of DB_FILE_SUFFIXES) {
    if (existsSync(file + suffix)) chmodSync(file + suffix, 0o600);
  }
}

/** Opens (and creates) the database; a file of its own is kept private (see makePrivate). */
export function openDb(file: string, opts: { privateFolder?: boolean } = {}): DB {
  if (file !== ":memory:") makePrivate(file, opts.privateFolder ?? false);
  const db = new Database(file);
  if (file !== ":memory:") db.pragma("journal_mode = WAL");
  db.exec(SCHEMA);
  const columns = db.prepare<[], { name: string }>("SELECT name FROM pragma_table_info('docs')").all();
  if (!columns.some((c) => c.name === "batch")) db.exec("ALTER TABLE docs ADD COLUMN batch TEXT");
  dropPendingBatches(db);
  return db;
}

/**
 * A document added with others (see `Docs.addAll`) shows once its batch is
 * no longer pending: a batch is pending from its first row written to its
 * last, or, when the server stopped between them, until the next start.
 */
const VISIBLE = "(batch IS NULL OR batch NOT IN (SELECT id FROM pending_batches))";

/** Removes what a server that stopped in the middle of adding a batch had written of it. */
function dropPendingBatches(db: DB): void {
  db.transaction(() => {
    if (!db.prepare("SELECT 1 FROM pending_batches LIMIT 1").get()) return;
    db.exec("DELETE FROM docs WHERE batch IN (SELECT id FROM pending_batches); DELETE FROM pending_batches;");
  })();
}

/** The work of one of a batch's transactions, in milliseconds (its commit comes on top). */
const BATCH_SLICE_MS = 6;

/** A document as stored: its kind, id and JSON text. */
export interface DocRow {
  kind: string;
  id: string;
  data: string;
  /** Added only where no document of that kind and id is stored yet; else that one stays. */
  ifMissing?: boolean;
}

/** JSON documents by kind and id, listed in creation order. */
export class Docs {
  private readonly sGet;
  private readonly sPut;
  private readonly sDel;
  private readonly sList;
  private readonly sCount;
  private readonly sAdd;
  private readonly sAddIfMissing;
  private readonly sUnadd;
  private readonly sOpen;
  private readonly sClose;

  constructor(readonly db: DB) {
    this.sGet = db.prepare<[string, string], { data: string }>(`SELECT data FROM docs WHERE kind = ? AND id = ? AND ${VISIBLE}`);
    // A document written by itself is its writer's, whatever batch had added it.
    this.sPut = db.prepare<[string, string, string]>(
      "INSERT INTO docs (kind, id, data) VALUES (?, ?, ?) ON CONFLICT (kind, id) DO UPDATE SET data = excluded.data, batch = NULL",
    );
    this.sDel = db.prepare<[string, string]>(`DELETE FROM docs WHERE kind = ? AND id = ? AND ${VISIBLE}`);
    this.sList = db.prepare<[string], { data: string }>(`SELECT data FROM docs WHERE kind = ? AND ${VISIBLE} ORDER BY rowid`);
    this.sCount = db.prepare<[string], { n: number }>(`SELECT COUNT(*) AS n FROM docs WHERE kind = ? AND ${VISIBLE}`);
    this.sAdd = db.prepare<[string, string, string, string]>("INSERT INTO docs (kind, id, data, batch) VALUES (?, ?, ?, ?)");
    this.sAddIfMissing = db.prepare<[string, string, string, string]>(
      "INSERT INTO docs (kind, id, data, batch) VALUES (?, ?, ?, ?) ON CONFLICT (kind, id) DO NOTHING",
    );
    this.sUnadd = db.prepare<[string, string, string]>("DELETE FROM docs WHERE kind = ? AND id = ? AND batch = ?");
    this.sOpen = db.prepare<[string]>("INSERT INTO pending_batches (id) VALUES (?)");
    this.sClose = db.prepare<[string]>("DELETE FROM pending_batches WHERE id = ?");
  }

  get<T>(kind: string, id: string): T | undefined {
    const row = this.sGet.get(kind, id);
    return row ? (JSON.parse(row.data) as T) : undefined;
  }

  put<T>(kind: string, id: string, value: T): T {
    this.sPut.run(kind, id, JSON.stringify(value));
    return value;
  }

  /**
   * Adds many new documents, their JSON made beforehand, all at once for
   * every reader: they are written in transactions of a few milliseconds
   * each, with a turn of the event loop between them, as a batch that no
   * read sees until its last row is written. When a row fails (a document
   * of its kind and id is stored already, or the database refuses it), what
   * the batch had written is removed, again in turns, and the error thrown.
   */
  async addAll(rows: readonly DocRow[]): Promise<void> {
    const batch = randomUUID();
    this.sOpen.run(batch);
    const written: DocRow[] = [];
    let next = 0;
    const slice = this.db.transaction(() => {
      const until = performance.now() + BATCH_SLICE_MS;
      do {
        const r = rows[next++]!;
        if ((r.ifMissing ? this.sAddIfMissing : this.sAdd).run(r.kind, r.id, r.data, batch).changes) written.push(r);
      } while (next < rows.length && (next % 32 !== 0 || performance.now() < until));
    });
    try {
      while (next < rows.length) {
        slice();
        await nextTurn();
      }
    } catch (err) {
      await this.unadd(written, batch);
      throw err;
    }
    // The batch shows.
    this.sClose.run(batch);
  }

  /** Removes a batch's rows in turns, then the batch; what is left of one that fails goes at the next start. */
  private async unadd(rows: readonly DocRow[], batch: string): Promise<void> {
    let next = 0;
    const slice = this.db.transaction(() => {
      const until = performance.now() + BATCH_SLICE_MS;
      do {
        const r = rows[next++]!;
        this.sUnadd.run(r.kind, r.id, batch);
      } while (next < rows.length && (next % 32 !== 0 || performance.now() < until));
    });
    while (next < rows.length) {
      slice();
      await nextTurn();
    }
    this.sClose.run(batch);
  }

  count(kind: string): number {
    return this.sCount.get(kind)!.n;
  }

  del(kind: string, id: string): boolean {
    return this.sDel.run(kind, id).changes > 0;
  }

  list<T>(kind: string): T[] {
    return this.sList.all(kind).map((r) => JSON.parse(r.data) as T);
  }
}

/** Empties every table (test reset). */
export function wipe(db: DB): void {
  db.transaction(() => {
    for (const t of TABLES) db.prepare(`DELETE FROM ${t}`).run();
  })();
}
