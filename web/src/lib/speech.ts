// Reading aloud through the server's text-to-speech proxy. One module for the
// whole page: one utterance sounds at a time, and a queue (auto-read) plays
// its entries one after another behind whatever already plays.
import { create } from "zustand";
import type { SpeakInput } from "@tolvane/wire";
import { api } from "./api";
import { moduleState } from "./moduleState";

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

const state = moduleState(() => ({
  playback: null as Playback | null,
  inFlight: null as AbortController | null,
  queue: [] as SpeakInput[],
  draining: false,
  /** The completion of the latest `speakNow`, while it has not completed. */
  active: null as Promise<void> | null,
}));

const keyOf = (input: SpeakInput): string => input.messageId ?? "text";

async function play(input: SpeakInput): Promise<void> {
  const key = keyOf(input);
  const controller = new AbortController();
  state.inFlight = controller;
  useSpeech.setState({ speaking: key, error: null });
  let audio: ArrayBuffer;
  try {
    audio = await api.speak(input, controller.signal);
  } catch (error) {
    if (state.inFlight === controller) state.inFlight = null;
    if (!controller.signal.aborted) useSpeech.setState({ speaking: null, error });
    return;
  }
  if (controller.signal.aborted) return;
  state.inFlight = null;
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
        if (state.playback === current) state.playback = null;
        URL.revokeObjectURL(url);
        if (useSpeech.getState().speaking === key) useSpeech.setState({ speaking: null });
        resolve();
      },
    };
    state.playback = current;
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
  state.active = done;
  void done.finally(() => {
    if (state.active === done) state.active = null;
  });
  return done;
}

async function drain(): Promise<void> {
  state.draining = true;
  try {
    while (state.queue.length > 0) {
      // Whatever plays now (a "Read aloud" press among them) is heard to its end first.
      if (state.active) {
        const waited = state.active;
        await waited;
        if (state.active === waited) state.active = null;
        continue;
      }
      await speakNow(state.queue.shift()!);
    }
  } finally {
    state.draining = false;
  }
}

/** Queues an utterance behind whatever plays. */
export function enqueueSpeech(input: SpeakInput): void {
  state.queue.push(input);
  if (!state.draining) void drain();
}

/** Stops the request in flight and the playback; empties the queue unless `keepQueue`. */
export function stopSpeaking({ keepQueue = false }: { keepQueue?: boolean } = {}): void {
  if (!keepQueue) state.queue = [];
  if (state.inFlight) {
    state.inFlight.abort();
    state.inFlight = null;
    useSpeech.setState({ speaking: null });
  }
  if (state.playback) {
    const current = state.playback;
    state.playback = null;
    current.controller.abort();
    current.audio.pause();
    current.end();
  }
}
