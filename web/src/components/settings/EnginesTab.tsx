// The engines bots run on, with a button that checks them again.
import { useRef, useState } from "react";
import { RefreshCw } from "lucide-react";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { Name } from "../ui";
import { Heading } from "./Heading";
import { AVAILABILITY, PILL } from "./info";

export function EnginesTab() {
  const engines = useApp((s) => s.engines);
  const [running, setRunning] = useState(0);
  const busy = running > 0;
  // Each press takes a number; an answer older than one already applied is dropped, so the latest request wins.
  const asked = useRef(0);
  const applied = useRef(0);

  const recheck = () => {
    const ask = ++asked.current;
    setRunning((n) => n + 1);
    api
      .refreshEngines()
      .then(
        (answer) => {
          if (ask < applied.current || !Array.isArray(answer.engines)) return;
          applied.current = ask;
          useApp.setState({ engines: answer.engines });
        },
        () => {},
      )
      .finally(() => setRunning((n) => n - 1));
  };

  return (
    <div className="flex flex-col gap-4">
      <Heading title="Engines">
        Bots run on agent CLIs installed on this computer (using your existing logins) or on API endpoints with your
        keys.
      </Heading>
      <button type="button" className="btn btn-secondary w-fit" onClick={recheck}>
        <RefreshCw aria-hidden="true" className={`size-4 ${busy ? "animate-spin" : ""}`} />
        Re-check
      </button>
      <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
        {engines.map((engine) => {
          const look = AVAILABILITY[engine.availability] ?? AVAILABILITY.error;
          const models = Array.isArray(engine.models) ? engine.models.length : 0;
          return (
            <li key={engine.id} className="flex flex-col gap-1 px-4 py-3">
              <div className="flex items-center gap-2">
                <Name text={engine.label} className="min-w-0 text-sm font-medium text-fg" />
                {engine.version ? <span className="text-xs text-muted">v{engine.version}</span> : null}
                <span className={`${PILL} ml-auto ${look.tone}`}>{look.label}</span>
              </div>
              {engine.availability === "ready" ? (
                <p className="text-xs text-muted">{models > 0 ? `${models} models` : "Uses its own default model"}</p>
              ) : engine.detail ? (
                <p className="text-xs whitespace-pre-line text-muted">{engine.detail}</p>
              ) : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
