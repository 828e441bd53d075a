// The settings modal's fixed tables: the engine availability pills, the
// managed keys' labels and hints, and the computer kinds.
import type { ComputerKind, EngineAvailability, SecretName } from "@tolvane/wire";
import { SERVICES } from "../templates/services";

/** The host of the cloud-computer service. */
export const BOX_HOST = "box.dev";

/** A pill's look: text in a colour on the same colour at 15 %. */
export const TINT = {
  ok: "bg-ok/15 text-ok",
  warn: "bg-warn/15 text-warn",
  danger: "bg-danger/15 text-danger",
  muted: "bg-hover text-muted",
} as const;

export const PILL = "inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium";

export const AVAILABILITY: Readonly<Record<EngineAvailability, { label: string; tone: string }>> = {
  ready: { label: "Ready", tone: TINT.ok },
  "needs-auth": { label: "Needs sign-in", tone: TINT.warn },
  missing: { label: "Not installed", tone: TINT.muted },
  error: { label: "Unavailable", tone: TINT.danger },
};

export const KEY_INFO: Readonly<Record<SecretName, { label: string; hint: string }>> = {
  OPENAI_API_KEY: { label: "OpenAI", hint: "API engine: GPT models over the OpenAI API" },
  OPENROUTER_API_KEY: { label: "OpenRouter", hint: "API engine: hundreds of models through one key" },
  MISTRAL_API_KEY: { label: "Mistral", hint: "API engine: Mistral models" },
  XAI_API_KEY: { label: "xAI", hint: "API engine for Grok models, and Grok voices" },
  TVN_OPENAI_COMPAT_API_KEY: { label: "Custom endpoint", hint: "Key for the TVN_OPENAI_COMPAT_BASE_URL endpoint" },
  COMPOSIO_API_KEY: {
    label: "Composio",
    hint: "Optional: Tolvane includes connected apps. Add your own project key to use your own Composio project.",
  },
  OPENCONNECTOR_TOKEN: { label: "OpenConnector", hint: "Runtime token for your self-hosted OpenConnector" },
  BOX_API_KEY: {
    label: `Box (${BOX_HOST})`,
    hint: "Optional: Tolvane includes cloud computers. Add your own key to use your own Box account",
  },
  TREG_API_KEY: {
    label: "treg",
    hint: `API key from ${SERVICES.treg.host}: gives bots live data tools — lead enrichment, SEO, social, ads`,
  },
  VAPI_API_KEY: {
    label: "Vapi",
    hint: `Private API key from ${SERVICES.vapi.host}: lets bots place outbound voice calls and read call details`,
  },
  ELEVENLABS_API_KEY: { label: "ElevenLabs", hint: "Voices for spoken replies and calls" },
  FISH_AUDIO_API_KEY: { label: "Fish Audio", hint: "Voices for spoken replies and calls" },
};

export const COMPUTER_INFO: readonly { kind: Exclude<ComputerKind, "off">; label: string; hint: string }[] = [
  {
    kind: "vm",
    label: "Local VM",
    hint: "An isolated Linux desktop per bot, running in Docker or Podman on this machine. Nothing it does touches your files.",
  },
  {
    kind: "cloud",
    label: "Cloud computer",
    hint: `A cloud desktop per bot on Box (${BOX_HOST}). Stopping it pauses billing and keeps its disk.`,
  },
  {
    kind: "host",
    label: "This computer",
    hint: "The bot sees your screen and uses your mouse and keyboard through Cua Driver.",
  },
];
