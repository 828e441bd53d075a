// Which computers bots may use: the availability of each kind, and the
// switch that lets bots use this one.
import { useCallback, useEffect, useRef, useState } from "react";
import { RefreshCw, TriangleAlert } from "lucide-react";
import type { ComputerKindsAnswer } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import type { SettingsTab } from "../../state/overlays";
import { Heading } from "./Heading";
import { COMPUTER_INFO, PILL, TINT } from "./info";

type Availability = ComputerKindsAnswer["availability"];

function isAvailability(v: unknown): v is Availability {
  const a = v as Record<string, { ok?: unknown; reason?: unknown } | undefined> | null;
  return (
    typeof a === "object" &&
    a !== null &&
    COMPUTER_INFO.every(({ kind }) => typeof a[kind] === "object" && a[kind] !== null && typeof a[kind]!.ok === "boolean")
  );
}

export function ComputersTab({ onTab }: { onTab: (tab: SettingsTab) => void }) {
  const hostComputer = useApp((s) => s.settings.hostComputer);
  const [availability, setAvailability] = useState<Availability | null>(null);
  // Only the latest request's answer counts.
  const latest = useRef(0);

  const load = useCallback(() => {
    const n = ++latest.current;
    api.computerKinds().then(
      (answer) => {
        if (n === latest.current && isAvailability(answer.availability)) setAvailability(answer.availability);
      },
      () => {},
    );
  }, []);
  useEffect(() => load(), [load, hostComputer]);

  return (
    <div className="flex flex-col gap-4">
      <Heading title="Computers">
        Give a bot its own computer to browse and use apps. Pick one per bot in its settings; you can watch live and take
        control at any time.
      </Heading>
      <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
        {COMPUTER_INFO.map(({ kind, label, hint }) => {
          const a = availability?.[kind];
          const hostOff = kind === "host" && !hostComputer;
          return (
            <li key={kind} className="flex flex-col gap-1 px-4 py-3">
              <div className="flex items-center gap-2">
                <span className="text-sm font-medium text-fg">{label}</span>
                {a ? (
                  <span className={`${PILL} ml-auto ${a.ok ? TINT.ok : TINT.muted}`}>
                    {a.ok ? "Available" : hostOff ? "Off" : "Not available"}
                  </span>
                ) : null}
              </div>
              <p className="text-xs text-muted">{hint}</p>
              {a && !a.ok && !hostOff ? (
                <p className="text-xs text-muted">
                  {a.reason}
                  {kind === "cloud" ? (
                    <>
                      {" "}
                      <button type="button" className="font-medium text-accent hover:underline" onClick={() => onTab("keys")}>
                        Add key
                      </button>
                    </>
                  ) : null}
                </p>
              ) : null}
            </li>
          );
        })}
      </ul>
      <button type="button" className="btn btn-secondary w-fit" onClick={load}>
        <RefreshCw aria-hidden="true" className="size-4" />
        Re-check
      </button>
      <label
        className={`flex cursor-pointer items-start gap-3 rounded-xl border px-4 py-3 ${
          hostComputer ? "border-danger/60 bg-danger/5" : "border-line"
        }`}
      >
        <input
          type="checkbox"
          className="mt-1 accent-(--accent)"
          checked={hostComputer}
          onChange={(e) => api.patchSettings({ hostComputer: e.target.checked }).catch(() => {})}
        />
        <span className="flex flex-col gap-1">
          <span className="text-sm font-medium text-fg">Let bots use this computer</span>
          <span className="flex items-start gap-1.5 text-xs text-muted">
            <TriangleAlert aria-hidden="true" className="mt-0.5 size-3.5 shrink-0 text-danger" />
            <span>
              Bots set to “This computer” can see everything on your screen and act as you in any app or website you're
              signed in to. They ask before each action unless their approval mode says otherwise, and “Take control”
              pauses them instantly. Only turn this on for bots and models you trust.
            </span>
          </span>
        </span>
      </label>
    </div>
  );
}
