// The live event stream: frames with ids "<epoch>-<counter>", a ring buffer
// for resuming, and the subscribers of GET /api/events. Each frame is
// serialised once, and every subscriber is written the same bytes.

import { randomBytes } from "node:crypto";
import type { ServerResponse } from "node:http";
import type { ServerFrame } from "@tolvane/wire";
import { dropConnection } from "./http.js";

export const RING_SIZE = 2000;
/**
 * How often a stream carries a heartbeat: a "ping" event whose data gives
 * this interval, so that a client can tell a server that stopped answering
 * (its socket still open) from a quiet one.
 */
export const HEARTBEAT_MS = 5000;
/**
 * Output a subscriber may leave unsent before its stream is closed: a client
 * that stopped reading (a stalled network, a stuck page) would otherwise keep
 * every later frame in this process. Its client reconnects and resumes.
 */
export const MAX_UNSENT_BYTES = 4 * 1024 * 1024;
/**
 * What each write still waiting in a subscriber's queue costs beyond its
 * bytes: the queue's entry, its callback and the chunk framing around it. A
 * stream of small frames is bounded by this, not by its few bytes.
 */
export const FRAME_COST_BYTES = 512;

interface Held {
  counter: number;
  id: string;
  kind: ServerFrame["kind"];
  /** The frame as it goes on the wire: its id line, its data line and the blank line. */
  bytes: Buffer;
}

/** The heartbeat: a named event, which the stream's frame readers (unnamed "message" events) never see. */
const heartbeat = (everyMs: number): Buffer => Buffer.from(`event: ping\ndata: {"everyMs":${everyMs}}\n\n`);

interface Subscriber {
  res: ServerResponse;
  ping: NodeJS.Timeout;
  /** The paired device this stream belongs to, if any (closed when it is revoked). */
  deviceId?: string;
  /** While a resumed stream catches up: the counter of the last frame taken from the ring; null once it is live. */
  replayedTo: number | null;
  /** Writes handed to the connection that it has not passed on to the kernel yet. */
  queued: number;
}

export class EventHub {
  /** This instance's epoch: a restarted server never claims to resume. */
  readonly epoch = randomBytes(6).toString("hex");
  private counter = 0;
  /** Ids below this counter never resume (set by a test reset). */
  private floor = 0;
  private ring: Held[] = [];
  private subscribers = new Set<Subscriber>();
  /** Frames kept back from the connections while a test holds them. */
  private holding: Held[] | null = null;

  constructor(private readonly maxUnsentBytes = MAX_UNSENT_BYTES) {}

  private ping = heartbeat(HEARTBEAT_MS);
  private pingMs = HEARTBEAT_MS;

  /** Sets the heartbeat's interval for the streams opened from now on. */
  setHeartbeat(ms: number): void {
    this.pingMs = ms;
    this.ping = heartbeat(ms);
  }

  /** The id of the newest frame emitted so far (counter 0 before the first). */
  get lastId(): string {
    return `${this.epoch}-${this.counter}`;
  }

  emit(frame: ServerFrame): string {
    this.counter += 1;
    const id = `${this.epoch}-${this.counter}`;
    const held: Held = { counter: this.counter, id, kind: frame.kind, bytes: encode(id, frame) };
    this.ring.push(held);
    if (this.ring.length > RING_SIZE) this.ring.splice(0, this.ring.length - RING_SIZE);
    if (this.holding) this.holding.push(held);
    else for (const s of this.subscribers) if (s.replayedTo === null) this.send(s, held.bytes);
    return held.id;
  }

  /** Keeps frames from the connections until release (test control). */
  hold(): void {
    if (!this.holding) this.holding = [];
  }

  release(): void {
    const held = this.holding ?? [];
    this.holding = null;
    for (const h of held) {
      for (const s of this.subscribers) if (s.replayedTo === null || h.counter <= s.replayedTo) this.send(s, h.bytes);
    }
  }

  get held(): boolean {
    return this.holding !== null;
  }

  /**
   * The counter of `lastEventId` when this instance can resume from it (its
   * epoch, and every later frame still in the ring), else null.
   */
  resumePoint(lastEventId: string | undefined): number | null {
    if (!lastEventId) return null;
    const m = /^([0-9a-f]+)-(\d+)$/.exec(lastEventId);
    if (!m || m[1] !== this.epoch) return null;
    const n = Number(m[2]);
    if (!Number.isSafeInteger(n) || n > this.counter || n < this.floor) return null;
    const first = this.ring.length ? this.ring[0]!.counter : this.counter + 1;
    return n < first - 1 ? null : n;
  }

  /** Starts one stream: headers, the subscriber, then hello and any replay. */
  subscribe(res: ServerResponse, lastEventId: string | undefined, deviceId?: string): void {
    const from = this.resumePoint(lastEventId);
    res.statusCode = 200;
    res.setHeader("Content-Type", "text/event-stream; charset=utf-8");
    res.setHeader("Cache-Control", "no-cache, no-store");
    res.setHeader("Connection", "keep-alive");
    res.setHeader("X-Accel-Buffering", "no");
    res.flushHeaders();
    res.socket?.setNoDelay(true);
    // A quiet stream is not an idle connection: the server's idle limit is for requests.
    res.socket?.setTimeout(0);
    const ping = this.ping;
    const sub: Subscriber = { res, ping: setInterval(() => this.send(sub, ping), this.pingMs), deviceId, replayedTo: from, queued: 0 };
    sub.ping.unref();
    // Registered before hello, so no frame emitted from now on is missed.
    this.subscribers.add(sub);
    res.on("close", () => {
      clearInterval(sub.ping);
      this.subscribers.delete(sub);
    });
    const hello: ServerFrame = { kind: "hello", resumed: from !== null };
    // A resumed hello keeps the resume point as its id, so a connection lost
    // during the replay resumes from the last replayed frame it received.
    this.send(sub, encode(from !== null ? lastEventId! : this.lastId, hello));
    // The first heartbeat at once, so the client knows the interval from the start.
    this.send(sub, ping);
    this.replay(sub);
  }

  /**
   * Writes a resumed stream the frames it missed, from the ring, as fast as
   * its client reads them (however many there are), then makes it live.
   * Frames a test holds back come with the release instead.
   */
  private replay(sub: Subscriber): void {
    const held = new Set((this.holding ?? []).map((h) => h.counter));
    while (sub.replayedTo !== null && this.subscribers.has(sub)) {
      const next = sub.replayedTo + 1;
      if (next > this.counter) {
        sub.replayedTo = null;
        return;
      }
      const first = this.ring.length ? this.ring[0]!.counter : this.counter + 1;
      if (next < first) {
        // The ring moved on past it: a new connection starts over from a snapshot.
        this.drop(sub);
        return;
      }
      const h = this.ring[next - first]!;
      sub.replayedTo = h.counter;
      if (h.kind === "notify" || held.has(h.counter)) continue;
      if (!this.write(sub, h.bytes)) {
        sub.res.once("drain", () => this.replay(sub));
        return;
      }
    }
  }

  /**
   * Writes to one subscriber, unless what it has not taken yet costs more
   * than the bound (its bytes, and each queued write's own cost): then its
   * connection is dropped instead (its client resumes from the last frame it
   * received in full). A frame larger than the bound still goes to a client
   * that keeps up.
   */
  private send(sub: Subscriber, bytes: Buffer): void {
    if (!this.subscribers.has(sub)) return;
    if (sub.res.writableLength + sub.queued * FRAME_COST_BYTES > this.maxUnsentBytes) this.drop(sub);
    else this.write(sub, bytes);
  }

  /** Writes one frame, counting it as queued until the connection has passed it on. */
  private write(sub: Subscriber, bytes: Buffer): boolean {
    sub.queued += 1;
    return sub.res.write(bytes, () => {
      sub.queued -= 1;
    });
  }

  /**
   * Ends a stream by dropping its connection: a stalled client's unsent
   * frames are discarded by the kernel too, not kept until it reads them.
   */
  private drop(sub: Subscriber): void {
    clearInterval(sub.ping);
    this.subscribers.delete(sub);
    if (sub.res.socket) dropConnection(sub.res.socket);
    sub.res.destroy();
  }

  get subscriberCount(): number {
    return this.subscribers.size;
  }

  /** Ends every open stream (test control: the client reconnects). */
  closeAll(): void {
    for (const s of [...this.subscribers]) this.drop(s);
  }

  /** Ends the open streams of one paired device (it was revoked or unpaired). */
  closeDevice(deviceId: string): void {
    for (const s of [...this.subscribers]) {
      if (s.deviceId === deviceId) this.drop(s);
    }
  }

  /** Forgets the ring (test reset): no id given out so far resumes. */
  forget(): void {
    this.ring = [];
    this.holding = null;
    this.floor = this.counter + 1;
  }

  /** The id of the newest frame, or null before the first (the snapshot's stream position). */
  get lastFrameId(): string | null {
    return this.counter === 0 ? null : this.lastId;
  }
}

function encode(id: string, frame: ServerFrame): Buffer {
  return Buffer.from(`id: ${id}\ndata: ${JSON.stringify(frame)}\n\n`, "utf8");
}
