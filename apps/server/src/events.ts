// The live event stream: frames with ids "<epoch>-<counter>", a ring buffer
// for resuming, and the subscribers of GET /api/events.

import { randomBytes } from "node:crypto";
import type { ServerResponse } from "node:http";
import type { ServerFrame } from "@tolvane/wire";

export const RING_SIZE = 2000;
export const PING_MS = 15000;

interface Held {
  counter: number;
  id: string;
  frame: ServerFrame;
}

interface Subscriber {
  res: ServerResponse;
  ping: NodeJS.Timeout;
  /** The paired device this stream belongs to, if any (closed when it is revoked). */
  deviceId?: string;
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

  /** The id of the newest frame emitted so far (counter 0 before the first). */
  get lastId(): string {
    return `${this.epoch}-${this.counter}`;
  }

  emit(frame: ServerFrame): string {
    this.counter += 1;
    const held: Held = { counter: this.counter, id: `${this.epoch}-${this.counter}`, frame };
    this.ring.push(held);
    if (this.ring.length > RING_SIZE) this.ring.splice(0, this.ring.length - RING_SIZE);
    if (this.holding) this.holding.push(held);
    else for (const s of this.subscribers) write(s.res, held);
    return held.id;
  }

  /** Keeps frames from the connections until release (test control). */
  hold(): void {
    if (!this.holding) this.holding = [];
  }

  release(): void {
    const held = this.holding ?? [];
    this.holding = null;
    for (const h of held) for (const s of this.subscribers) write(s.res, h);
  }

  get held(): boolean {
    return this.holding !== null;
  }

  /**
   * The frames after `lastEventId` when this instance can resume from it
   * (its epoch, and every later frame still in the ring), else null.
   */
  framesAfter(lastEventId: string | undefined): Held[] | null {
    if (!lastEventId) return null;
    const m = /^([0-9a-f]+)-(\d+)$/.exec(lastEventId);
    if (!m || m[1] !== this.epoch) return null;
    const n = Number(m[2]);
    if (!Number.isSafeInteger(n) || n > this.counter || n < this.floor) return null;
    const first = this.ring.length ? this.ring[0]!.counter : this.counter + 1;
    if (n < first - 1) return null;
    return this.ring.filter((h) => h.counter > n);
  }

  /** Starts one stream: headers, the subscriber, then hello and any replay. */
  subscribe(res: ServerResponse, lastEventId: string | undefined, deviceId?: string): void {
    const replay = this.framesAfter(lastEventId);
    res.statusCode = 200;
    res.setHeader("Content-Type", "text/event-stream; charset=utf-8");
    res.setHeader("Cache-Control", "no-cache, no-store");
    res.setHeader("Connection", "keep-alive");
    res.setHeader("X-Accel-Buffering", "no");
    res.flushHeaders();
    res.socket?.setNoDelay(true);
    const sub: Subscriber = {
      res,
      ping: setInterval(() => res.write(": ping\n\n"), PING_MS),
      deviceId,
    };
    sub.ping.unref();
    // Registered before hello, so no frame emitted from now on is missed.
    this.subscribers.add(sub);
    res.on("close", () => {
      clearInterval(sub.ping);
      this.subscribers.delete(sub);
    });
    const hello: ServerFrame = { kind: "hello", resumed: replay !== null };
    // A resumed hello keeps the resume point as its id, so a connection lost
    // during the replay resumes from the last replayed frame it received.
    res.write(`id: ${replay !== null ? lastEventId : this.lastId}\ndata: ${JSON.stringify(hello)}\n\n`);
    const heldCounters = new Set((this.holding ?? []).map((h) => h.counter));
    for (const h of replay ?? []) {
      if (h.frame.kind === "notify" || heldCounters.has(h.counter)) continue;
      write(res, h);
    }
  }

  get subscriberCount(): number {
    return this.subscribers.size;
  }

  /** Ends every open stream (test control: the client reconnects). */
  closeAll(): void {
    for (const s of this.subscribers) s.res.destroy();
    this.subscribers.clear();
  }

  /** Ends the open streams of one paired device (it was revoked or unpaired). */
  closeDevice(deviceId: string): void {
    for (const s of [...this.subscribers]) {
      if (s.deviceId !== deviceId) continue;
      s.res.destroy();
      this.subscribers.delete(s);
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

function write(res: ServerResponse, h: Held): void {
  res.write(`id: ${h.id}\ndata: ${JSON.stringify(h.frame)}\n\n`);
}
