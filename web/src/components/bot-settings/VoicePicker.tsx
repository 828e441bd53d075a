// A bot's voice: a provider, one of its voices (or a typed voice id), and a
// spoken preview.
import { useEffect, useRef, useState } from "react";
import { LoaderCircle, Play, Square } from "lucide-react";
import type { BotVoice, VoiceOption, VoiceProviderId, VoiceProviderStatus } from "@tolvane/wire";
import { api } from "../../lib/api";
import { ErrorLine } from "../ui";
import { speakNow, stopSpeaking, useSpeech } from "../../lib/speech";
import { DEFAULTS } from "./draft";

export interface VoicePickerProps {
  value: BotVoice | null;
  onChange: (voice: BotVoice | null) => void;
  botName: string;
}


const isProvider = (p: unknown): p is VoiceProviderStatus => {
  const x = p as VoiceProviderStatus | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.label === "string" && typeof x.available === "boolean";
};
const isVoice = (v: unknown): v is VoiceOption => {
  const x = v as VoiceOption | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.name === "string";
};

export function VoicePicker({ value, onChange, botName }: VoicePickerProps) {
  const [providers, setProviders] = useState<VoiceProviderStatus[] | null>(null);
  const [voices, setVoices] = useState<VoiceOption[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const speaking = useSpeech((s) => s.speaking);
  const speechError = useSpeech((s) => s.error);
  const provider = value?.provider ?? null;
  // Only the voices of the provider chosen last are shown.
  const latest = useRef(0);

  useEffect(() => {
    let live = true;
    api.voiceProviders().then(
      (answer) => live && setProviders(Array.isArray(answer.providers) ? answer.providers.filter(isProvider) : []),
      () => live && setProviders([]),
    );
    return () => {
      live = false;
    };
  }, []);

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
  const listed = voices !== null && voices.length > 0;

  const preview = () => {
    if (speaking === "text") {
      stopSpeaking();
      return;
    }
    const text = `Hi, I'm ${botName}. This is how I sound.`;
    void speakNow(value && value.voice.trim() !== "" ? { text, voice: value } : { text });
  };

  return (
    <div className="flex flex-col gap-2">
      <select
        aria-label="Voice provider"
        className="input"
        value={provider ?? ""}
        onChange={(e) => choose(e.target.value)}
      >
        <option value="">Automatic (first voice that's set up)</option>
        {(providers ?? []).map((p) => (
          <option key={p.id} value={p.id} disabled={!p.available && p.id !== provider}>
            {p.available ? p.label : `${p.label} — not set up`}
          </option>
        ))}
      </select>
      {value ? (
        listed ? (
          <select aria-label="Voice" className="input" value={value.voice} onChange={(e) => setVoice(e.target.value)}>
            {voices.some((v) => v.id === value.voice) ? null : (
              <option value={value.voice}>{value.voice || "Choose a voice"}</option>
            )}
            {voices.map((v) => (
              <option key={v.id} value={v.id}>
                {v.detail ? `${v.name} · ${v.detail}` : v.name}
              </option>
            ))}
          </select>
        ) : (
          <input
            aria-label="Voice id"
            className="input font-mono"
            placeholder={value.provider === "fish" ? "Voice model id" : "Voice id"}
            value={value.voice}
            onChange={(e) => setVoice(e.target.value)}
          />
        )
      ) : null}
      <button type="button" className="btn btn-secondary w-fit" onClick={preview}>
        {speaking === "text" ? (
          <>
            <Square aria-hidden="true" className="size-4" />
            Stop
          </>
        ) : (
          <>
            <Play aria-hidden="true" className="size-4" />
            Preview
          </>
        )}
      </button>
      {loading ? (
        <p className="flex items-center gap-1.5 text-xs text-muted">
          <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
          Loading voices…
        </p>
      ) : null}
      {current && !current.available && current.reason ? <p className="text-xs text-danger">{current.reason}</p> : null}
      <ErrorLine error={error} className="text-xs" />
      <ErrorLine error={speechError} className="text-xs" />
    </div>
  );
}
