// The commands the person chose to always allow, with a way to take each back.
import { X } from "lucide-react";
import type { AllowedCommand } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useListEffect } from "../ui/useListEffect";
import { useRecords } from "../../state/useApp";
import { Heading } from "./Heading";

const isCommand = (c: unknown): c is AllowedCommand => {
  const x = c as AllowedCommand | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.command === "string";
};

export function CommandsTab() {
  const bots = useRecords("bots");

  const [commands, setCommands] = useListEffect(() => api.allowlist(), [], (answer) =>
    Array.isArray(answer.commands) ? answer.commands.filter(isCommand) : [],
  );

  const remove = (id: string) => {
    api.removeAllowed(id).then(
      () => setCommands((list) => list && list.filter((c) => c.id !== id)),
      () => {},
    );
  };

  return (
    <div className="flex flex-col gap-4">
      <Heading title="Allowed commands">
        Exact commands you chose to always allow. A bot runs a saved command without asking only when both the command
        and its folder match exactly.
      </Heading>
      {commands !== null && commands.length === 0 ? (
        <p className="text-sm text-muted">No saved commands yet. Use “Always allow” on a command card.</p>
      ) : null}
      {commands && commands.length > 0 ? (
        <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
          {commands.map((c) => (
            <li key={c.id} className="flex items-start gap-3 px-4 py-3">
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                <code className="font-mono text-sm break-all whitespace-pre-wrap text-fg">{c.command}</code>
                <span className="text-xs text-muted">
                  {c.botId ? (Object.hasOwn(bots, c.botId) ? bots[c.botId]!.name : "Deleted bot") : "All bots"}
                  {c.cwd ? (
                    <>
                      {" · in "}
                      <span className="font-mono break-all">{c.cwd}</span>
                    </>
                  ) : null}
                </span>
              </div>
              <button type="button" className="icon-btn shrink-0" aria-label="Remove" onClick={() => remove(c.id)}>
                <X aria-hidden="true" className="size-4" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
