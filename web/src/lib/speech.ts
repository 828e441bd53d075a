// Reading aloud through the server's text-to-speech proxy. One module for the
// whole page: one utterance sounds at a time, and a queue (auto-read) plays
// its entries one after another behind whatever already plays.
import { create } from "zustand";
import type { SpeakInput } from "@tolvane/wire";
import { api } from "./api";

export interface SpeechState {
  /** The id of the message being read, "text" for a free text, or null. */
  speaking: string | null;
  /** The last failure (what the request rejected with), or null. */
  error: unknown;
}

export const useSpeech = create<SpeechState>()(() => ({ speaking: null, error: null }));

interface Playback {
  audio: HTMLAudioElement;
  url: string;
  controller: AbortController;
  end(): void;
}

let playback: Playback | null = null;
let inFlight: AbortController | null = null;
let queue: SpeakInput[] = [];
let draining = false;
// The completion of the latest `speakNow`, while it has not completed.
let active: Promise<void> | null = null;

const keyOf = (input: SpeakInput): string => input.messageId ?? "text";

async function play(input: SpeakInput): Promise<void> {
  const key = keyOf(input);
  const controller = new AbortController();
  inFlight = controller;
  useSpeech.setState({ speaking: key, error: null });
  let audio: ArrayBuffer;
  try {
    audio = await api.speak(input, controller.signal);
  } catch (error) {
    if (inFlight === controller) inFlight = null;
    if (!controller.signal.aborted) useSpeech.setState({ speaking: null, error });
    return;
  }
  if (controller.signal.aborted) return;
  inFlight = null;
  const url = URL.createObjectURL(new Blob([audio], { type: "audio/wav" }));
  const element = new Audio(url);
  await new Promise<void>((resolve) => {
    let ended = false;
    const current: Playback = {
      audio: element,
      url,
      controller,
      end() {
        if (ended) return;
        ended = true;
        if (playback === current) playback = null;
        URL.revokeObjectURL(url);
        if (useSpeech.getState().speaking === key) useSpeech.setState({ speaking: null });
        resolve();
      },
    };
    playback = current;
    element.addEventListener("ended", current.end);
    element.addEventListener("error", current.end);
    try {
      // Refused when the page may not start sound by itself.
      Promise.resolve(element.play()).catch(current.end);
    } catch {
      current.end();
    }
  });
}

/** Plays one utterance; completes (never fails) once it has ended, was stopped or failed. */
export function speakNow(input: SpeakInput): Promise<void> {
  stopSpeaking({ keepQueue: true });
  const done = play(input);
  active = done;
  void done.finally(() => {
    if (active === done) active = null;
  });
  return done;
}

async function drain(): Promise<void> {
  draining = true;
  try {
    while (queue.length > 0) {
      // Whatever plays now (a "Read aloud" press among them) is heard to its end first.
      if (active) {
        const waited = active;
        await waited;
        if (active === waited) active = null;
        continue;
      }
      await speakNow(queue.shift()!);
    }
  } finally {
    draining = false;
  }
}

/** Queues an utterance behind whatever plays. */
export function enqueueSpeech(input: SpeakInput): void {
  queue.push(input);
  if (!draining) void drain();
}

/** Stops the request in flight and the playback; empties the queue unless `keepQueue`. */
export function stopSpeaking({ keepQueue = false }: { keepQueue?: boolean } = {}): void {
  if (!keepQueue) queue = [];
  if (inFlight) {
    inFlight.abort();
    inFlight = null;
    useSpeech.setState({ speaking: null });
  }
  if (playback) {
    const current = playback;
    playback = null;
    current.controller.abort();
    current.audio.pause();
    current.end();
  }
}
