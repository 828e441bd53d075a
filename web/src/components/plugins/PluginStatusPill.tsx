import { Check, LoaderCircle } from "lucide-react";
import { statusLook } from "./status";

/** A plugin's status as a small pill in its tone, with the plugin's error as its tooltip. */
export function PluginStatusPill({ status, error }: { status: string; error?: string }) {
  const look = statusLook(status);
  return (
    <span
      title={error || undefined}
      className={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium whitespace-nowrap ${look.pill}`}
    >
      {status === "connected" ? <Check className="size-3" aria-hidden="true" /> : null}
      {status === "authorizing" ? <LoaderCircle className="size-3 animate-spin" aria-hidden="true" /> : null}
      {look.label}
    </span>
  );
}
