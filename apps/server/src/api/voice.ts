// Voices: no outside voice service is called; the bundled tones read a
// text aloud as a short sound.

import type { VoiceProviderStatus } from "@tolvane/wire";
import type { App } from "../context.js";
import { invalid, notFound } from "../http.js";
import { wav } from "./wav.js";

export function registerVoice(app: App): void {
  const r = app.router;
  const { store } = app;

  const providers = (): VoiceProviderStatus[] => [
    { id: "elevenlabs", label: "ElevenLabs", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "fish", label: "Fish Audio", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "xai", label: "xAI", available: false, reason: "The bundled server does not call outside voice services." },
    { id: "macos", label: "macOS voices", available: process.platform === "darwin" ? false : false, reason: "System voices are not used by the bundled server." },
    { id: "chatterbox", label: "Bundled tones", available: true },
  ];
  const TONES = [
    { id: "low", name: "Low tone", detail: "220 Hz", hz: 220 },
    { id: "mid", name: "Middle tone", detail: "330 Hz", hz: 330 },
    { id: "high", name: "High tone", detail: "440 Hz", hz: 440 },
  ];
  r.add("voiceProviders", () => ({ json: { providers: providers() } }));
  r.add("voices", (ctx) => {
    const p = providers().find((x) => x.id === ctx.params.provider);
    if (!p) throw notFound();
    return { json: { voices: p.available ? TONES.map(({ hz: _h, ...t }) => t) : [] } };
  });
  r.add("speak", (ctx) => {
    const { messageId, text, botId, voice } = ctx.body;
    let say = text;
    if (messageId !== undefined) {
      const m = store.message(messageId);
      if (!m) throw notFound();
      say = m.text;
    }
    if (!say?.trim()) throw invalid("nothing to read aloud");
    const chosen = voice?.voice ?? (botId ? store.get("bot", botId)?.voice?.voice : undefined);
    const hz = TONES.find((t) => t.id === chosen)?.hz ?? 330;
    return { raw: wav(say, hz), type: "audio/wav" };
  });
}
