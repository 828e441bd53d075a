// A voice call's workings: one speech recogniser for the call's life, a call
// controller per bot and thread, and the microphone's mute.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Bot, Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import {
  CallController,
  recognitionLanguage,
  speechRecognition,
  type CallPhase,
  type RecognitionResultEvent,
  type Recognizer,
} from "../../lib/call";
import { speakNow, stopSpeaking, useSpeech } from "../../lib/speech";
import { useApp } from "../../state/useApp";
import { useThreadMessages } from "../../state/useThreadMessages";

export const MIC_BLOCKED = "Microphone access was blocked. Allow it in your browser to talk to the bot.";

/**
 * Recognition errors after which listening stops until the controller next
 * turns the microphone on: starting again at once would only fail again.
 */
export const STOPPING_ERRORS: Readonly<Record<string, string>> = Object.freeze({
  "not-allowed": MIC_BLOCKED,
  "service-not-allowed": MIC_BLOCKED,
  "audio-capture": "No microphone could be used. Check that one is connected and free.",
  network: "Speech recognition couldn't reach its service. Replies will still be read aloud.",
  "language-not-supported": "Speech recognition doesn't support this browser's language.",
});

/** After recognition stops by itself, it starts again this much later. */
export const RESTART_MS = 150;

export const DENIED_BY_VOICE = "Denied by voice during a call";

export function useCall(bot: Bot, threadId: string) {
  const [phase, setPhase] = useState<CallPhase>("idle");
  const [interim, setInterim] = useState("");
  const [muted, setMuted] = useState(false);
  const [micError, setMicError] = useState<string | null>(null);
  // The recogniser is running (it said it started and has not ended for good).
  const [hearing, setHearing] = useState(false);
  const speechError = useSpeech((s) => s.error);
  const [Recognition] = useState(speechRecognition);

  const recognizer = useRef<Recognizer | null>(null);
  const controller = useRef<CallController | null>(null);
  const wants = useRef(false);
  const mutedRef = useRef(false);
  const running = useRef(false);

  /** Brings the recogniser in line: on while the call wants the microphone and it is not muted. */
  const sync = useCallback(() => {
    const rec = recognizer.current;
    if (!rec) return;
    const on = wants.current && !mutedRef.current;
    if (on && !running.current) {
      running.current = true;
      try {
        rec.start();
      } catch {
        // Already starting.
      }
    } else if (!on && running.current) {
      rec.stop();
    }
  }, []);

  // One recogniser for the overlay's life.
  useEffect(() => {
    if (!Recognition) return;
    const rec = new Recognition();
    rec.continuous = true;
    rec.interimResults = true;
    rec.lang = recognitionLanguage();
    let restart: ReturnType<typeof setTimeout> | undefined;
    // Listening works again: an earlier microphone error no longer holds.
    rec.onstart = () => {
      setMicError(null);
      setHearing(true);
    };
    rec.onresult = (event: RecognitionResultEvent) => {
      setMicError(null);
      const partial: string[] = [];
      for (let i = event.resultIndex; i < event.results.length; i++) {
        const result = event.results[i]!;
        const transcript = result[0]?.transcript ?? "";
        if (result.isFinal) {
          setInterim("");
          void controller.current?.heard(transcript);
        } else {
          partial.push(transcript);
        }
      }
      const joined = partial.join("");
      if (joined.trim() !== "") setInterim(joined);
    };
    rec.onerror = (event) => {
      const text = Object.hasOwn(STOPPING_ERRORS, event.error) ? STOPPING_ERRORS[event.error]! : null;
      if (text === null) return;
      wants.current = false;
      setMicError(text);
      setHearing(false);
    };
    rec.onend = () => {
      running.current = false;
      // Stopped by itself while wanted: it starts again at once, and the call
      // keeps showing that it listens through the short gap. Otherwise it
      // hears nothing until the next start.
      if (wants.current && !mutedRef.current) {
        clearTimeout(restart);
        restart = setTimeout(sync, RESTART_MS);
      } else {
        setHearing(false);
      }
    };
    recognizer.current = rec;
    return () => {
      wants.current = false;
      clearTimeout(restart);
      rec.onend = null;
      recognizer.current = null;
      running.current = false;
      rec.abort();
    };
  }, [Recognition, sync]);

  // A controller per bot and thread.
  useEffect(() => {
    const call = new CallController(
      {
        botName: bot.name,
        speak: (input) => speakNow(input),
        send: async (text) => {
          const sendId = crypto.randomUUID();
          const store = useApp.getState();
          store.addPending(threadId, { sendId, text, at: Date.now() });
          try {
            await api.send(threadId, text, sendId);
          } catch (e) {
            useApp.getState().resolvePending(threadId, sendId, true);
            throw e;
          }
        },
        respond: async (requestId, allow) => {
          await api.respond(
            threadId,
            requestId,
            allow ? { kind: "allow", scope: "once" } : { kind: "deny", reason: DENIED_BY_VOICE },
          );
        },
        listen: (on) => {
          wants.current = on;
          sync();
        },
        onPhase: setPhase,
      },
      Date.now(),
      bot.id,
    );
    controller.current = call;
    call.start(`Hi, it's ${bot.name}. What can I do for you?`);
    return () => {
      call.end();
      stopSpeaking();
      if (controller.current === call) controller.current = null;
    };
  }, [bot.id, bot.name, threadId, sync]);

  const observe = useCallback((m: Message) => controller.current?.observe(m), []);
  useThreadMessages(threadId, observe);

  const toggleMute = () => {
    mutedRef.current = !mutedRef.current;
    setMuted(mutedRef.current);
    sync();
  };

  return { phase, interim, muted, hearing, micError, speechError, Recognition, toggleMute };
}
