// A bot's voice: a provider, one of its voices (or a typed voice id), and a
// spoken preview.
import { LoaderCircle, Play, Square } from "lucide-react";
import type { BotVoice } from "@tolvane/wire";
import { ErrorLine } from "../ui";
import { useVoicePicker } from "./useVoicePicker";

export interface VoicePickerProps {
  value: BotVoice | null;
  onChange: (voice: BotVoice | null) => void;
  botName: string;
}

export function VoicePicker({ value, onChange, botName }: VoicePickerProps) {
  const { providers, loading, error, speaking, speechError, provider, choose, setVoice, current, listed, preview } =
    useVoicePicker(value, onChange, botName);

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
            {listed.some((v) => v.id === value.voice) ? null : (
              <option value={value.voice}>{value.voice || "Choose a voice"}</option>
            )}
            {listed.map((v) => (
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
