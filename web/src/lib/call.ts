// The turn taking of a voice call with a bot: what is said, in which order,
// when the microphone listens, and how a spoken "allow" or "deny" answers a
// permission request. The controller knows nothing of the page: the overlay
// hands it the speech, sending, answering and microphone operations.
import type { ApprovalCard, Message, SpeakInput } from "@tolvane/wire";
import { toolLabel } from "./tools";

export type CallPhase = "listening" | "speaking" | "approval" | "idle";

/** At least this long (strictly more) between two spoken progress lines. */
export const PROGRESS_GAP_MS = 8_000;

export const PHASE_LABEL: Readonly<Record<CallPhase, string>> = Object.freeze({
  idle: "Connecting…",
  listening: "Listening",
  speaking: "Speaking",
  approval: "Waiting for your OK — say allow or deny",
});

export const MUTED_LABEL = "Muted";

/** What the call shows while it waits for speech the recogniser is not hearing. */
export const NOT_HEARING_LABEL: Readonly<Record<"listening" | "approval", { starting: string; off: string }>> = Object.freeze({
  listening: { starting: "Starting the microphone…", off: "Not listening" },
  approval: { starting: "Waiting for your OK — starting the microphone…", off: "Waiting for your OK — the microphone is off" },
});

export interface CallStatus {
  label: string;
  /** The ring round the avatar: "speaking", "hearing" (the green ring) or "still". */
  ring: "speaking" | "hearing" | "still";
}

/**
 * The line and ring a call shows. "Listening" (and the green ring) only while
 * the recogniser runs: a phase that waits for speech while the microphone is
 * blocked, missing or still starting says so instead.
 */
export function callStatus(phase: CallPhase, state: { muted: boolean; hearing: boolean; micOff: boolean }): CallStatus {
  if (state.muted) return { label: MUTED_LABEL, ring: "still" };
  if (phase === "speaking") return { label: PHASE_LABEL.speaking, ring: "speaking" };
  if (phase === "idle") return { label: PHASE_LABEL.idle, ring: "still" };
  if (state.hearing) return { label: PHASE_LABEL[phase], ring: phase === "listening" ? "hearing" : "still" };
  const waiting = NOT_HEARING_LABEL[phase];
  return { label: state.micOff ? waiting.off : waiting.starting, ring: "still" };
}
export const ASK_AGAIN = "Sorry, should I allow it? Say allow or deny.";
export const NOT_SENT = "That didn't send. Please try again.";
/** Said when a spoken answer could not be passed on, so the person knows the request is still open. */
export const ANSWER_FAILED = "That didn't go through. Please answer on screen.";

export interface CallDeps {
  botName: string;
  /** Plays speech; completes when it has finished. */
  speak(input: SpeakInput): Promise<void>;
  /** Sends a message; fails when it was not sent. */
  send(text: string): Promise<void>;
  /** Answers a permission request. */
  respond(requestId: string, allow: boolean): Promise<void>;
  /** Turns the microphone on or off. */
  listen(on: boolean): void;
  onPhase?(phase: CallPhase): void;
  now?(): number;
}

// ---------------------------------------------------------------- spoken replies

const WORD_CHAR = String.raw`[\p{L}\p{N}']`;

/** A whole word or phrase of the (folded) text; the words of a phrase may be apart by any white space. */
function phrase(p: string): string {
  return p.split(" ").join(String.raw`\s+`);
}

function wordsRe(words: readonly string[]): RegExp {
  return new RegExp(`(?<!${WORD_CHAR})(?:${words.map(phrase).join("|")})(?!${WORD_CHAR})`, "u");
}

const UNCLEAR = wordsRe(["not sure", "maybe", "wait", "hold on", "what"]);
const DENY = wordsRe([
  "deny", "denied", "no", "nope", "don't", "dont", "do not", "stop", "cancel",
  "reject", "rejected", "decline", "declined", "declines",
]);
const ALLOW = wordsRe([
  "allow", "allowed", "approve", "approved", "approves", "yes", "yeah", "yep", "sure", "okay", "ok",
  "go ahead", "do it", "proceed", "confirm", "confirmed",
]);
// "can't", "cannot", "won't" and "never" deny an allow word as much as "not" does.
const NEGATORS = ["don't", "dont", "do not", "not", "can't", "cannot", "won't", "never"];
const NEGATABLE = ["allow", "allowed", "approve", "approved", "approves", "do it", "go ahead", "proceed"];
const NEGATED_ALLOW = new RegExp(
  `(?<!${WORD_CHAR})(?:${NEGATORS.map(phrase).join("|")})\\s+(?:${NEGATABLE.map(phrase).join("|")})(?!${WORD_CHAR})`,
  "u",
);

/**
 * Lower case, every apostrophe-like mark as "'", and apostrophes that do not
 * join two letters dropped, so "don’t" stays one word and "'yes'" is "yes".
 */
function fold(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[\u2019\u2018\u02bc\uff07]/gu, "'")
    .replace(/(?<![\p{L}\p{N}])'|'(?![\p{L}\p{N}])/gu, " ");
}

/** A spoken answer to a permission question: "allow", "deny", or null when it is unclear. */
export function parseApprovalReply(text: string): "allow" | "deny" | null {
  const t = fold(text);
  if (UNCLEAR.test(t)) return null;
  const deny = DENY.test(t);
  const allow = ALLOW.test(t) && !NEGATED_ALLOW.test(t);
  if (deny && !allow) return "deny";
  if (allow && !deny) return "allow";
  return null;
}

// ---------------------------------------------------------------- spoken texts

const COMMAND_CUT = 140;

/** The spoken permission question for an approval card. */
export function approvalPrompt(botName: string, card: ApprovalCard): string {
  let what: string;
  if (card.command) {
    // Cut by code points, so a character outside the basic plane is never halved.
    const chars = Array.from(card.command.command);
    const text = chars.length > COMMAND_CUT ? chars.slice(0, COMMAND_CUT).join("") + "…" : card.command.command;
    what = `run a command: ${text}`;
  } else if (card.summary !== "") {
    what = card.summary;
  } else {
    what = `use ${card.tool}`;
  }
  return `${botName} wants to ${what}. Should I allow it? Say allow or deny.`;
}

/** A short spoken line for a tool the bot is running, or null for tools that have none. */
export function progressLine(tool: string): string | null {
  const { label, builtin } = toolLabel(tool);
  if (builtin) return `${label}.`;
  if (tool === "shell" || tool === "Bash") return "Running a command.";
  return null;
}

// ---------------------------------------------------------------- the controller

export interface SpokenApproval {
  requestId: string;
  messageId: string;
}

export class CallController {
  private readonly handled = new Set<string>();
  private queue: SpeakInput[] = [];
  private speaking = false;
  private ended = false;
  private lastProgress = 0;
  private pending: SpokenApproval | null = null;
  private current: CallPhase = "idle";

  constructor(
    private readonly deps: CallDeps,
    private readonly startedAt: number,
    private readonly botId: string,
  ) {}

  /** The permission request waiting for a spoken answer, or null. */
  get approval(): SpokenApproval | null {
    return this.pending;
  }

  get phase(): CallPhase {
    return this.current;
  }

  start(greeting?: string): void {
    if (greeting) this.sayText(greeting);
    else this.settle();
  }

  end(): void {
    this.ended = true;
    this.queue = [];
    this.deps.listen(false);
    this.setPhase("idle");
  }

  /** A final transcript of what the person said. */
  async heard(transcript: string): Promise<void> {
    const text = transcript.trim();
    if (text === "" || this.ended) return;
    const approval = this.pending;
    if (approval) {
      const reply = parseApprovalReply(text);
      if (reply === null) {
        this.sayText(ASK_AGAIN);
        return;
      }
      this.pending = null;
      let answered = true;
      try {
        await this.deps.respond(approval.requestId, reply === "allow");
      } catch {
        answered = false;
      }
      this.sayText(answered ? (reply === "allow" ? "Allowed." : "Denied.") : ANSWER_FAILED);
      return;
    }
    try {
      await this.deps.send(text);
    } catch {
      this.sayText(NOT_SENT);
    }
  }

  /** A new or changed message of the call's thread. */
  observe(m: Message): void {
    if (this.ended || m.at < this.startedAt) return;
    if (m.kind === "card" && m.card?.type === "approval") {
      const card = m.card;
      const key = `approval:${card.requestId}`;
      if (card.status === "pending") {
        if (this.handled.has(key)) return;
        this.handled.add(key);
        this.pending = { requestId: card.requestId, messageId: m.id };
        this.say({ text: approvalPrompt(this.deps.botName, card), botId: this.botId });
      } else if (this.pending?.requestId === card.requestId) {
        // Answered on screen instead.
        this.pending = null;
        this.settle();
      }
      return;
    }
    if (this.handled.has(m.id)) return;
    if (m.role === "bot" && m.kind === "text" && m.text.trim() !== "") {
      this.handled.add(m.id);
      this.say({ messageId: m.id, botId: m.botId ?? this.botId });
      return;
    }
    if (m.kind === "activity" && m.tool && m.tool.ok === undefined) {
      this.handled.add(m.id);
      const line = progressLine(m.tool.name);
      const now = this.now();
      if (line !== null && !this.speaking && now - this.lastProgress > PROGRESS_GAP_MS) {
        this.lastProgress = now;
        this.say({ text: line, botId: m.botId ?? this.botId });
      }
    }
  }

  private now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

  private setPhase(phase: CallPhase): void {
    if (phase === this.current) return;
    this.current = phase;
    this.deps.onPhase?.(phase);
  }

  private settle(): void {
    if (this.ended || this.speaking) return;
    this.setPhase(this.pending ? "approval" : "listening");
    this.deps.listen(true);
  }

  private sayText(text: string): void {
    this.say({ text, botId: this.botId });
  }

  private say(input: SpeakInput): void {
    if (this.ended) return;
    this.queue.push(input);
    void this.drain();
  }

  private async drain(): Promise<void> {
    if (this.speaking) return;
    this.speaking = true;
    this.deps.listen(false);
    this.setPhase("speaking");
    while (this.queue.length > 0 && !this.ended) {
      const next = this.queue.shift()!;
      try {
        await this.deps.speak(next);
      } catch {
        // A failed utterance counts as said.
      }
    }
    this.speaking = false;
    this.settle();
  }
}

// ---------------------------------------------------------------- the browser's recogniser

/** What the overlay uses of the browser's speech recogniser. */
export interface Recognizer {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: RecognitionResultEvent) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  /** Listening began (again). */
  onstart?: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

export interface RecognitionResultEvent {
  resultIndex: number;
  results: ArrayLike<{ isFinal: boolean; 0: { transcript: string } }>;
}

export type RecognizerClass = new () => Recognizer;

/** The browser's speech-recognition constructor (standard, else WebKit's), or null. */
export function speechRecognition(): RecognizerClass | null {
  if (typeof window === "undefined") return null;
  const w = window as unknown as { SpeechRecognition?: RecognizerClass; webkitSpeechRecognition?: RecognizerClass };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

/** The browser's language when it is a valid language tag ("C" under a bare locale is not), else "en-US". */
export function recognitionLanguage(language: string | undefined = globalThis.navigator?.language): string {
  if (!language) return "en-US";
  try {
    return Intl.getCanonicalLocales(language)[0] ?? "en-US";
  } catch {
    return "en-US";
  }
}
