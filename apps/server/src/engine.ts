// The bundled echo engine: every bot answers by repeating the person's
// message, streamed piece by piece as a live turn, then stored as the bot's
// message. Deterministic, so tests can assert it; no outside service is
// called.

import type { Bot, EngineStatusWire, LiveTurn, Message, Thread } from "@tolvane/wire";
import type { Docs } from "./db.js";
import type { Store } from "./store.js";

export const ECHO_ENGINE_ID = "echo";

/** The reply a bot gives to a text. */
export function echoReply(text: string): string {
  return `Echo: ${text.trim()}`;
}

/** The reply cut into the pieces it streams in: words with their following spaces. */
export function replyPieces(reply: string): string[] {
  return reply.match(/\S+\s*|\s+/g) ?? [];
}

/** A turn told how to stream: pieces of a fixed size, their interval, reasoning first. */
export interface TurnScript {
  pieceSize?: number;
  intervalMs?: number;
  reasoning?: string;
}

/** A text cut into pieces of `size` characters (never inside a surrogate pair). */
export function cutPieces(text: string, size: number): string[] {
  const out: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    const c = text.charCodeAt(end - 1);
    if (end < text.length && c >= 0xd800 && c <= 0xdbff) end++;
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

interface Running {
  live: LiveTurn;
  timer: NodeJS.Timeout | null;
  pieces: string[];
  done: (stored: Message | null) => void;
}

const key = (threadId: string, botId: string) => `${threadId}:${botId}`;

export class Engine {
  private running = new Map<string, Running>();
  /** The last queued turn of each stream key: a new turn waits for it. */
  private tails = new Map<string, Promise<Message | null>>();
  /** Bumped by an interrupt (per thread) and by stopAll: queued turns made before it do not start. */
  private threadStops = new Map<string, number>();
  private stops = 0;
  private engineList: EngineStatusWire[] | null = null;
  private afterRefresh: EngineStatusWire[] | null = null;

  constructor(
    private readonly store: Store,
    private readonly docs: Docs,
    /** Pause between streamed pieces. */
    private readonly delayMs: number,
  ) {}

  /** Sets the engine list (null: the bundled one), and the list a refresh switches to. */
  setEngines(engines: EngineStatusWire[] | null, afterRefresh: EngineStatusWire[] | null = null): void {
    this.engineList = engines;
    this.afterRefresh = afterRefresh;
  }

  /** Re-checks the engines: the list a refresh was given to switch to, if any, from now on. */
  refresh(): EngineStatusWire[] {
    if (this.afterRefresh) {
      this.engineList = this.afterRefresh;
      this.afterRefresh = null;
    }
    return this.engines();
  }

  /**
   * The reasoning a turn streams before its text: the script's, else a short
   * line from a bot whose model asks for high effort.
   */
  private reasoningFor(bot: Bot, reply: string, script: TurnScript): string[] {
    const text = script.reasoning ?? (bot.model?.effort === "high" ? `Thinking about how to answer (${reply.length} characters).` : "");
    if (!text) return [];
    return script.pieceSize ? cutPieces(text, script.pieceSize) : replyPieces(text);
  }

  engines(): EngineStatusWire[] {
    if (this.engineList) return this.engineList;
    return [
      {
        id: ECHO_ENGINE_ID,
        label: "Echo (bundled)",
        version: "1.0.0",
        availability: "ready",
        models: [{ id: "echo-1", label: "Echo 1", default: true, efforts: ["low", "medium", "high"] }],
      },
      {
        id: "local",
        label: "Local models",
        availability: "missing",
        detail:
          "No local OpenAI-compatible model server is connected.\nThe bundled server answers with its echo engine only.",
        models: [],
      },
    ];
  }

  liveTurns(): LiveTurn[] {
    return [...this.running.values()].map((r) => ({ ...r.live }));
  }

  /** The bots that answer a message in a thread. */
  responders(thread: Thread, text: string): Bot[] {
    const bots = this.store.threadBots(thread);
    if (thread.ownerKind === "bot") return bots;
    const channel = this.store.get("channel", thread.ownerId);
    if (!channel || !bots.length) return [];
    const lower = text.toLowerCase();
    const mentioned = bots.filter((b) => b.name.trim() && lower.includes("@" + b.name.trim().toLowerCase()));
    switch (channel.responder.kind) {
      case "everyone":
        return bots;
      case "member": {
        const lead = channel.responder.botId;
        if (mentioned.some((b) => b.id !== lead)) return mentioned;
        const b = bots.find((x) => x.id === lead);
        return b ? [b] : [bots[0]!];
      }
      default:
        if (mentioned.length) return mentioned;
        return [bots.find((b) => b.chiefOfStaff) ?? bots[0]!];
    }
  }

  /** Answers a text in a thread: one turn per responding bot, all streaming at the same time. */
  async respond(threadId: string, text: string, bots?: Bot[]): Promise<Message[]> {
    const thread = this.store.get("thread", threadId);
    if (!thread) return [];
    const turns = (bots ?? this.responders(thread, text)).map((bot) => this.turn(threadId, bot.id, echoReply(text)));
    return (await Promise.all(turns)).filter((m): m is Message => m !== null);
  }

  /**
   * Runs one turn of a bot in a thread. A bot answers one message at a time:
   * a turn asked for while another of the same bot and thread runs starts
   * when that one ends, unless the thread is interrupted meanwhile.
   */
  turn(threadId: string, botId: string, reply: string, script?: TurnScript): Promise<Message | null> {
    const k = key(threadId, botId);
    const mark = { all: this.stops, thread: this.threadStops.get(threadId) ?? 0 };
    const prev = this.tails.get(k) ?? Promise.resolve(null);
    const next = prev.then(() =>
      mark.all === this.stops && mark.thread === (this.threadStops.get(threadId) ?? 0) ? this.start(threadId, botId, reply, script) : null,
    );
    this.tails.set(k, next);
    void next.finally(() => {
      if (this.tails.get(k) === next) this.tails.delete(k);
    });
    return next;
  }

  /** One turn: the live turn, its deltas, the stored reply, the end of the turn. */
  private start(threadId: string, botId: string, reply: string, script: TurnScript = {}): Promise<Message | null> {
    const { store } = this;
    const k = key(threadId, botId);
    const bot = store.get("bot", botId);
    if (!bot || !store.get("thread", threadId) || this.running.has(k)) return Promise.resolve(null);
    return new Promise((resolve) => {
      const live: LiveTurn = { threadId, botId, startedAt: Date.now(), text: "", reasoning: "" };
      const pieces = script.pieceSize ? cutPieces(reply, script.pieceSize) : replyPieces(reply);
      const thinking = this.reasoningFor(bot, reply, script);
      const delayMs = script.intervalMs ?? this.delayMs;
      const run: Running = { live, timer: null, pieces, done: resolve };
      this.running.set(k, run);
      this.setActivity(botId, "working");
      store.emit({ kind: "turn", threadId, botId, live: { ...live } });
      const step = () => {
        run.timer = null;
        const thought = thinking.shift();
        if (thought !== undefined) {
          live.reasoning += thought;
          store.emit({ kind: "runtime", event: { type: "content.delta", threadId, botId, streamKind: "reasoning_text", delta: thought } });
          run.timer = setTimeout(step, delayMs);
          return;
        }
        const piece = run.pieces.shift();
        if (piece === undefined) {
          this.finish(k);
          return;
        }
        live.text += piece;
        store.emit({ kind: "runtime", event: { type: "content.delta", threadId, botId, streamKind: "assistant_text", delta: piece } });
        run.timer = setTimeout(step, delayMs);
      };
      run.timer = setTimeout(step, delayMs);
    });
  }

  /** Ends a turn: the text streamed so far becomes the bot's message. */
  private finish(k: string): void {
    const run = this.running.get(k);
    if (!run) return;
    this.running.delete(k);
    if (run.timer) clearTimeout(run.timer);
    const { threadId, botId, text } = run.live;
    const { store } = this;
    let stored: Message | null = null;
    if (store.get("thread", threadId)) {
      if (text.trim()) stored = store.addMessage({ threadId, role: "bot", kind: "text", botId, text: text.trimEnd() });
      store.emit({ kind: "turn", threadId, botId, live: null });
      this.setActivity(botId, "idle");
      const bot = store.get("bot", botId);
      if (stored && bot?.notifications) {
        store.emit({
          kind: "notify",
          notification: { id: stored.id, title: bot.name, body: stored.text.slice(0, 200), threadId },
        });
      }
    }
    if (stored) {
      // Usage of the turn: the echo engine counts about four characters a token and costs nothing.
      const id = `use_${stored.id}`;
      this.docs.put("usage", id, {
        id,
        month: new Date(stored.at).toISOString().slice(0, 7),
        botId,
        engineId: store.get("bot", botId)?.model?.engineId ?? ECHO_ENGINE_ID,
        input: Math.ceil(text.length / 4),
        output: Math.ceil(text.length / 4),
        costUsd: 0,
      });
    }
    run.done(stored);
  }

  /** Ends every turn of a thread early; true when one was running. */
  interrupt(threadId: string): boolean {
    this.threadStops.set(threadId, (this.threadStops.get(threadId) ?? 0) + 1);
    let stopped = false;
    for (const [k, r] of [...this.running]) {
      if (r.live.threadId !== threadId) continue;
      stopped = true;
      this.finish(k);
    }
    return stopped;
  }

  /** Stops every timer without frames (shutdown, test reset). */
  stopAll(): void {
    this.stops += 1;
    for (const r of this.running.values()) {
      if (r.timer) clearTimeout(r.timer);
      r.done(null);
    }
    this.running.clear();
  }

  private setActivity(botId: string, activity: Bot["activity"]): void {
    const bot = this.store.get("bot", botId);
    if (bot && bot.activity !== activity) this.store.save("bot", { ...bot, activity });
  }
}
