import { TriangleAlert } from "lucide-react";
import type { Message } from "@tolvane/wire";
import { openOverlay } from "../../state/overlays";
import { PlainBody } from "../ui";

/** A system note (an error) in the conversation, centred, with the engine settings when it is a set-up problem. */
export function SystemNote({ message }: { message: Message }) {
  const setup = message.card?.type === "error" && message.card.setup === true;
  return (
    <div className="mx-auto flex max-w-[90%] items-start gap-2 rounded-lg border border-danger/30 bg-danger/10 px-3 py-2 text-sm text-fg">
      <TriangleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-danger" />
      <div className="min-w-0">
        <PlainBody text={message.text} />
        {setup && (
          <button
            type="button"
            className="mt-1.5 text-xs font-medium text-accent underline-offset-2 hover:underline"
            onClick={() => openOverlay("settings", { tab: "engines" })}
          >
            Open engine settings
          </button>
        )}
      </div>
    </div>
  );
}
