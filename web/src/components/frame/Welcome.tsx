// The start page ("/"): a short greeting and the way to the first bot.
import { Plus } from "lucide-react";
import { Logo } from "../ui";
import { openOverlay } from "../../state/overlays";

export function Welcome() {
  return (
    <div className="grid h-full place-items-center overflow-y-auto bg-bg p-6">
      <div className="flex w-full max-w-[24rem] flex-col items-center gap-4 text-center">
        <Logo className="size-16" />
        <h1 className="text-xl font-semibold tracking-tight text-fg">Welcome to Tolvane</h1>
        <p className="text-sm leading-relaxed text-muted">
          Every contact here is a real AI agent with its own model, memory and tools. Pick a bot on the left, or create
          one.
        </p>
        <button type="button" className="btn btn-primary mt-2" onClick={() => openOverlay("newBot")}>
          <Plus className="size-4" aria-hidden="true" />
          Create a bot
        </button>
      </div>
    </div>
  );
}
