// The synchronised model: records stored in SQLite, each change emitted as
// its live frame before the request that caused it answers, cascades
// included.

import { randomBytes } from "node:crypto";
import {
  BOT_COLORS,
  DEFAULT_SETTINGS,
  newBotFields,
  newChannelFields,
  SECRET_NAMES,
  type AppSettings,
  type Bootstrap,
  type Bot,
  type Channel,
  type Message,
  type MessagePage,
  type Mission,
  type MissionTask,
  type Routine,
  type SecretName,
  type SecretStatus,
  type ServerFrame,
  type Thread,
} from "@tolvane/wire";
import type { DB, DocRow, Docs } from "./db.js";
import type { EventHub } from "./events.js";
import { notFound } from "./http.js";

/** Random bytes drawn a block at a time: one call of the generator per 512 ids, where an import makes thousands. */
const ID_BYTES = 8;
let idPool = Buffer.alloc(0);
let idAt = 0;

export function newId(prefix: string): string {
  if (idAt + ID_BYTES > idPool.length) {
    idPool = randomBytes(512 * ID_BYTES);
    idAt = 0;
  }
  idAt += ID_BYTES;
  return `${prefix}_${idPool.toString("hex", idAt - ID_BYTES, idAt)}`;
}

/** Record kinds that travel as `{kind, [kind]: record}` and `{kind: "<kind>.deleted", [kind + "Id"]: id}`. */
export type RecordKind = "bot" | "channel" | "thread" | "routine" | "mission" | "task";
type RecordOf<K extends RecordKind> = {
  bot: Bot;
  channel: Channel;
  thread: Thread;
  routine: Routine;
  mission: Mission;
  task: MissionTask;
}[K];

/** A record with its kind, as `row` and `announce` take them. */
export type AnyRecord = { [K in RecordKind]: { kind: K; rec: RecordOf<K> } }[RecordKind];

/** The most frames that records stored together send one by one (see `announce`). */
export const BURST_FRAMES = 100;

export const PAGE_SIZE = 50;

/** The bootstrap snapshot's stored part; the routes add the engine's live turns and engines. */
export type StoredSnapshot = Omit<Bootstrap, "serverId" | "version" | "live" | "engines">;

export class Store {
  constructor(
    private readonly db: DB,
    private readonly docs: Docs,
    private readonly events: EventHub,
  ) {}

  emit(frame: ServerFrame): void {
    this.events.emit(frame);
  }

  ensureDefaults(): void {
    if (!this.docs.get("settings", "app")) this.docs.put("settings", "app", { ...DEFAULT_SETTINGS });
  }

  // --- generic records ---

  get<K extends RecordKind>(kind: K, id: string): RecordOf<K> | undefined {
    return this.docs.get<RecordOf<K>>(kind, id);
  }

  must<K extends RecordKind>(kind: K, id: string): RecordOf<K> {
    const r = this.get(kind, id);
    if (!r) throw notFound();
    return r;
  }

  list<K extends RecordKind>(kind: K): RecordOf<K>[] {
    return this.docs.list<RecordOf<K>>(kind);
  }

  save<K extends RecordKind>(kind: K, rec: RecordOf<K>): RecordOf<K> {
    this.docs.put(kind, rec.id, rec);
    this.emit({ kind, [kind]: rec } as unknown as ServerFrame);
    return rec;
  }

  /** A record as `addAll` stores it (its JSON made beforehand, so that a caller can make many in turns). */
  row({ kind, rec }: AnyRecord): DocRow {
    return { kind, id: rec.id, data: JSON.stringify(rec) };
  }

  /**
   * Adds many new records' rows (and documents such as skills) so that they
   * show all at once, or none when one fails, in turns with other requests
   * (see `Docs.addAll`); their frames are not sent (see `announce`).
   */
  addAll(rows: readonly DocRow[]): Promise<void> {
    return this.docs.addAll(rows);
  }

  /**
   * Sends the frames of records stored together. Up to BURST_FRAMES go out
   * one by one; more go out as one "hello" that is not resumed, on which
   * every client loads a fresh snapshot, after the frames of `first` (what a
   * client shows at once, such as the conversation it is about to open).
   */
  announce(records: readonly AnyRecord[], first: readonly AnyRecord[] = []): void {
    const frame = ({ kind, rec }: AnyRecord) => ({ kind, [kind]: rec }) as unknown as ServerFrame;
    if (records.length <= BURST_FRAMES) {
      for (const r of records) this.emit(frame(r));
      return;
    }
    for (const r of first) this.emit(frame(r));
    this.emit({ kind: "hello", resumed: false });
  }

  count(kind: RecordKind): number {
    return this.docs.count(kind);
  }

  remove(kind: RecordKind, id: string): boolean {
    if (!this.docs.del(kind, id)) return false;
    this.emit({ kind: `${kind}.deleted`, [`${kind}Id`]: id } as unknown as ServerFrame);
    return true;
  }

  // --- settings and keys ---

  settings(): AppSettings {
    return this.docs.get<AppSettings>("settings", "app") ?? { ...DEFAULT_SETTINGS };
  }

  putSettings(s: AppSettings): AppSettings {
    this.docs.put("settings", "app", s);
    this.emit({ kind: "settings", settings: s, secrets: this.secrets() });
    return s;
  }

  secrets(): SecretStatus[] {
    const saved = new Set(
      this.db.prepare<[], { name: string }>("SELECT name FROM secret_values").all().map((r) => r.name),
    );
    return SECRET_NAMES.map((name) => {
      if (saved.has(name)) return { name, configured: true, source: "app" as const };
      if (process.env[name]) return { name, configured: true, source: "env" as const };
      return { name, configured: false, source: null };
    });
  }

  setSecret(name: SecretName, value: string | null): SecretStatus[] {
    if (value === null) this.db.prepare("DELETE FROM secret_values WHERE name = ?").run(name);
    else
      this.db
        .prepare("INSERT INTO secret_values (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value")
        .run(name, value);
    const secrets = this.secrets();
    this.emit({ kind: "settings", settings: this.settings(), secrets });
    return secrets;
  }

  // --- bots, channels and threads ---

  /** A new bot; `colorIndex` (by default the number of bots) picks its colour. */
  makeBot(input: Partial<Bot> & { name: string }, colorIndex = this.count("bot")): Bot {
    return {
      id: newId("bot"),
      ...newBotFields(),
      color: BOT_COLORS[colorIndex % BOT_COLORS.length]!,
      createdAt: Date.now(),
      ...input,
    };
  }

  makeThread(ownerKind: Thread["ownerKind"], ownerId: string, title = ""): Thread {
    const t = Date.now();
    return { id: newId("thr"), ownerKind, ownerId, title, archived: false, createdAt: t, updatedAt: t, lastReadAt: t };
  }

  makeChannel(input: Partial<Channel> & { name: string }): Channel {
    return {
      id: newId("chn"),
      ...newChannelFields(),
      ...input,
    };
  }

  /**
   * The threads that deleting a bot, channel or mission removes with it (a
   * caller ends their running turns first, so each ends as an interrupt does).
   */
  threadsDeletedWith(kind: "bot" | "channel" | "mission", id: string): string[] {
    const owned = (ownerKind: Thread["ownerKind"], ownerId: string) =>
      this.list("thread")
        .filter((t) => t.ownerKind === ownerKind && t.ownerId === ownerId)
        .map((t) => t.id);
    if (kind !== "mission") return owned(kind, id);
    const m = this.get("mission", id);
    if (!m) return [];
    const tasks = this.list("task").flatMap((t) => (t.missionId === id && t.threadId ? [t.threadId] : []));
    return [...new Set([...tasks, m.threadId, ...owned("channel", m.channelId), ...owned("bot", m.commanderId)])];
  }

  /** Deletes a thread with its messages. */
  deleteThread(id: string): void {
    this.db.prepare("DELETE FROM messages WHERE thread_id = ?").run(id);
    this.remove("thread", id);
  }

  /** Deletes a bot, its threads, and takes it out of every channel. */
  deleteBot(id: string): void {
    this.must("bot", id);
    for (const t of this.list("thread")) if (t.ownerKind === "bot" && t.ownerId === id) this.deleteThread(t.id);
    for (const c of this.list("channel")) {
      if (!c.members.includes(id)) continue;
      const responder = c.responder.kind === "member" && c.responder.botId === id ? { kind: "mentions" as const } : c.responder;
      this.save("channel", { ...c, members: c.members.filter((m) => m !== id), responder });
    }
    this.remove("bot", id);
  }

  deleteChannel(id: string): void {
    this.must("channel", id);
    for (const t of this.list("thread")) if (t.ownerKind === "channel" && t.ownerId === id) this.deleteThread(t.id);
    this.remove("channel", id);
  }

  /** Deletes a mission with its Commander, channel, chat thread and tasks. */
  deleteMission(id: string): void {
    const m = this.must("mission", id);
    for (const task of this.list("task")) {
      if (task.missionId !== id) continue;
      if (task.threadId && this.get("thread", task.threadId)) this.deleteThread(task.threadId);
      this.remove("task", task.id);
    }
    for (const r of this.docs.list<{ id: string; missionId: string }>("mrun")) {
      if (r.missionId === id) this.docs.del("mrun", r.id);
    }
    if (this.get("thread", m.threadId)) this.deleteThread(m.threadId);
    if (this.get("channel", m.channelId)) this.deleteChannel(m.channelId);
    if (this.get("bot", m.commanderId)) this.deleteBot(m.commanderId);
    this.remove("mission", id);
  }

  /** Members of a thread's owner: the bot itself, or the channel's members. */
  threadBots(thread: Thread): Bot[] {
    if (thread.ownerKind === "bot") {
      const b = this.get("bot", thread.ownerId);
      return b ? [b] : [];
    }
    const c = this.get("channel", thread.ownerId);
    return (c?.members ?? []).map((id) => this.get("bot", id)).filter((b): b is Bot => Boolean(b));
  }

  // --- messages ---

  message(id: string): Message | undefined {
    const row = this.db.prepare<[string], { data: string }>("SELECT data FROM messages WHERE id = ?").get(id);
    return row ? (JSON.parse(row.data) as Message) : undefined;
  }

  /** Stores a message, emits it and moves its thread's last activity. */
  addMessage(input: Partial<Message> & { threadId: string }): Message {
    const thread = this.must("thread", input.threadId);
    const msg: Message = {
      id: newId("msg"),
      role: "bot",
      kind: "text",
      text: "",
      at: Date.now(),
      attachments: [],
      card: null,
      ...input,
    };
    this.db.prepare("INSERT INTO messages (id, thread_id, data) VALUES (?, ?, ?)").run(msg.id, msg.threadId, JSON.stringify(msg));
    this.emit({ kind: "message", message: msg });
    const read = msg.role === "user" && !msg.botId;
    this.save("thread", {
      ...thread,
      updatedAt: Math.max(thread.updatedAt, msg.at),
      lastReadAt: read ? Math.max(thread.lastReadAt, msg.at) : thread.lastReadAt,
    });
    return msg;
  }

  /** Changes a stored message; the whole record goes out as "message.patch". */
  patchMessage(id: string, patch: Partial<Message>): Message {
    const cur = this.message(id);
    if (!cur) throw notFound();
    const next: Message = { ...cur, ...patch, id: cur.id, threadId: cur.threadId };
    this.db.prepare("UPDATE messages SET data = ? WHERE id = ?").run(JSON.stringify(next), id);
    this.emit({ kind: "message.patch", message: next });
    return next;
  }

  /** A page of a thread, oldest first; `before` is a sequence cursor. */
  page(threadId: string, before: number | undefined): MessagePage {
    const rows = this.db
      .prepare<[string, number, number], { seq: number; data: string }>(
        "SELECT seq, data FROM messages WHERE thread_id = ? AND seq < ? ORDER BY seq DESC LIMIT ?",
      )
      .all(threadId, before && before > 0 ? before : Number.MAX_SAFE_INTEGER, PAGE_SIZE + 1);
    const more = rows.length > PAGE_SIZE;
    const page = rows.slice(0, PAGE_SIZE).reverse();
    return {
      messages: page.map((r) => JSON.parse(r.data) as Message),
      nextBefore: more && page.length ? page[0]!.seq : null,
    };
  }

  /** Messages whose text holds the query (case-insensitive), newest first. */
  search(q: string, limit = 50): Message[] {
    const needle = q.trim().toLowerCase();
    if (!needle) return [];
    const rows = this.db.prepare<[], { data: string }>("SELECT data FROM messages ORDER BY seq DESC").all();
    const out: Message[] = [];
    for (const r of rows) {
      const m = JSON.parse(r.data) as Message;
      if ((m.kind === "text" || m.kind === "system") && m.text.toLowerCase().includes(needle)) out.push(m);
      if (out.length >= limit) break;
    }
    return out;
  }

  /** The stored records, settings and keys of the bootstrap snapshot, with the id of the newest frame. */
  snapshot(): StoredSnapshot {
    return {
      bots: this.list("bot"),
      channels: this.list("channel"),
      routines: this.list("routine"),
      missions: this.list("mission"),
      tasks: this.list("task"),
      threads: this.list("thread"),
      settings: this.settings(),
      secrets: this.secrets(),
      lastEventId: this.events.lastFrameId,
    };
  }
}
