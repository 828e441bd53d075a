// A bot's voice picker, its loading and actions: the providers, the chosen
// provider's voices (only the last chosen one's answer counts), choosing a
// provider or a voice, and the spoken preview, which a second press stops.
import { useEffect, useRef, useState } from "react";
import type { BotVoice, VoiceOption, VoiceProviderId, VoiceProviderStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { speakNow, stopSpeaking, useSpeech } from "../../lib/speech";
import { DEFAULTS } from "./draft";

const isProvider = (p: unknown): p is VoiceProviderStatus => {
  const x = p as VoiceProviderStatus | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.label === "string" && typeof x.available === "boolean";
};
const isVoice = (v: unknown): v is VoiceOption => {
  const x = v as VoiceOption | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.name === "string";
};

export function useVoicePicker(value: BotVoice | null, onChange: (voice: BotVoice | null) => void, botName: string) {
  const [voices, setVoices] = useState<VoiceOption[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const speaking = useSpeech((s) => s.speaking);
  const speechError = useSpeech((s) => s.error);
  const provider = value?.provider ?? null;
  // Only the voices of the provider chosen last are shown.
  const latest = useRef(0);

  const [providers] = useListEffect(() => api.voiceProviders(), [], (answer) =>
    Array.isArray(answer.providers) ? answer.providers.filter(isProvider) : [],
  );

  useEffect(() => {
    const n = ++latest.current;
    setVoices(null);
    setError(null);
    if (!provider) {
      setLoading(false);
      return;
    }
    setLoading(true);
    api
      .voices(provider)
      .then(
        (answer) => {
          if (n === latest.current) setVoices(Array.isArray(answer.voices) ? answer.voices.filter(isVoice) : []);
        },
        (e: unknown) => {
          if (n === latest.current) setError(e);
        },
      )
      .finally(() => {
        if (n === latest.current) setLoading(false);
      });
  }, [provider]);

  const choose = (id: string) => {
    const p = (providers ?? []).find((x) => x.id === id);
    onChange(p ? { provider: p.id, voice: DEFAULTS[p.id as VoiceProviderId] ?? "" } : null);
  };
  const setVoice = (voice: string) => value && onChange({ ...value, voice });
  const current = (providers ?? []).find((p) => p.id === provider);
  /** The voices to pick from, or null when there are none to list. */
  const listed = voices !== null && voices.length > 0 ? voices : null;

  const preview = () => {
    if (speaking === "text") {
      stopSpeaking();
      return;
    }
    const text = `Hi, I'm ${botName}. This is how I sound.`;
    void speakNow(value && value.voice.trim() !== "" ? { text, voice: value } : { text });
  };

  return { providers, loading, error, speaking, speechError, provider, choose, setVoice, current, listed, preview };
}
