// The computer the bot may use, the connected apps it may use and its
// working folder.
import { useEffect, useState } from "react";
import type { ConnectorsState } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import type { SettingsTab } from "../../state/overlays";
import { BOX_HOST } from "../settings/info";
import { Field } from "../ui";
import { COMPUTER_KINDS } from "./sections";
import type { SectionProps } from "./types";

const CAPTION = "text-[11px] font-semibold tracking-wider text-muted uppercase";

function isConnectorsState(v: unknown): v is ConnectorsState {
  const s = v as ConnectorsState | null;
  return typeof s === "object" && s !== null && typeof s.configured === "boolean" && Array.isArray(s.services);
}

type Mode = "all" | "some" | "none";
const modeOf = (connectors: string[] | null | undefined): Mode =>
  connectors == null ? "all" : connectors.length > 0 ? "some" : "none";

export function AccessSection({
  botId,
  draft,
  change,
  openSettings,
}: SectionProps & { botId: string; openSettings: (tab: SettingsTab) => void }) {
  const hostComputer = useApp((s) => s.settings.hostComputer);
  const boxKey = useApp((s) => s.secrets.some((x) => x.name === "BOX_API_KEY" && x.configured));
  const [apps, setApps] = useState<ConnectorsState | null>(null);
  const [hostedCloud, setHostedCloud] = useState(false);

  useEffect(() => {
    let live = true;
    api.connectors().then(
      (answer) => live && isConnectorsState(answer) && setApps(answer),
      () => {},
    );
    api.hosted().then(
      (answer) => live && setHostedCloud(answer.cloudComputers === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const mode = modeOf(draft.connectors);
  const services = apps?.services ?? [];
  const setMode = (m: Mode) =>
    change({ connectors: m === "all" ? null : m === "some" ? services.map((s) => s.slug) : [] });
  const toggleApp = (slug: string) => {
    const list = draft.connectors ?? [];
    change({ connectors: list.includes(slug) ? list.filter((s) => s !== slug) : [...list, slug] });
  };
  const modeButton = (m: Mode, label: string) => (
    <button
      type="button"
      aria-pressed={mode === m}
      onClick={() => setMode(m)}
      className={`rounded-md px-3 py-1 text-sm font-medium focus-visible:outline-2 focus-visible:outline-accent/60 ${
        mode === m ? "bg-elevated text-fg shadow-sm" : "text-muted hover:text-fg"
      }`}
    >
      {label}
    </button>
  );
  const link = (tab: SettingsTab, label: string) => (
    <button type="button" className="font-medium text-accent hover:underline" onClick={() => openSettings(tab)}>
      {label}
    </button>
  );

  return (
    <div className="flex flex-col gap-4">
      <fieldset className="flex min-w-0 flex-col gap-2">
        <legend className={`${CAPTION} mb-2`}>Computer</legend>
        <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
          {COMPUTER_KINDS.map(({ kind, label, hint }) => {
            const chosen = draft.computer === kind;
            return (
              <label
                key={kind}
                className={`flex cursor-pointer flex-col gap-0.5 rounded-lg border px-3 py-2.5 has-focus-visible:outline-2 has-focus-visible:outline-accent/60 ${
                  chosen ? "row-active border-accent/50" : "border-line hover:bg-hover"
                }`}
              >
                <input
                  type="radio"
                  className="sr-only"
                  name={`computer-${botId}`}
                  value={kind}
                  checked={chosen}
                  onChange={() => change({ computer: kind })}
                />
                <span className="text-sm font-medium">{label}</span>
                <span className="text-xs text-muted">{hint}</span>
              </label>
            );
          })}
        </div>
        {draft.computer === "host" && !hostComputer ? (
          <p className="text-xs text-danger">
            Bots can't use this computer until you allow it in {link("computers", "Settings → Computers")}.
          </p>
        ) : null}
        {draft.computer === "cloud" && !boxKey && !hostedCloud ? (
          <p className="text-xs text-muted">
            Add a Box ({BOX_HOST}) key in {link("keys", "Settings → Keys")} to start cloud computers.
          </p>
        ) : null}
      </fieldset>
      {apps?.configured ? (
        <div className="flex flex-col gap-2">
          <span className={CAPTION}>Connected apps</span>
          <div role="group" aria-label="Connected apps" className="flex w-fit flex-wrap gap-1 rounded-lg bg-panel-2 p-1">
            {modeButton("all", "All connected apps")}
            {modeButton("some", "Only these")}
            {modeButton("none", "None")}
          </div>
          {mode === "some" ? (
            <div className="flex flex-col gap-1.5">
              {services.map((s) => (
                <label key={s.slug} className="flex items-center gap-2 text-sm">
                  <input
                    type="checkbox"
                    className="accent-(--accent)"
                    checked={(draft.connectors ?? []).includes(s.slug)}
                    onChange={() => toggleApp(s.slug)}
                  />
                  {s.name}
                </label>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
      <Field label="Working folder" hint="Where this bot's commands run. Empty = its own private workspace.">
        <input
          aria-label="Working folder"
          className="input font-mono"
          placeholder="/Users/you/projects/app"
          value={draft.cwd ?? ""}
          onChange={(e) => change({ cwd: e.target.value })}
        />
      </Field>
    </div>
  );
}
