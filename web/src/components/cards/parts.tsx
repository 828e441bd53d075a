// What the card views share: the box, the status pill, the icon disc, and the
// busy flag and answer buttons of a deciding card.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { busyButton, useFocusSuccessor } from "../ui";
import { statusTint } from "./status";

/** A small rounded label tinted by a status word. */
export function StatusPill({ status, label }: { status: string; label: string }) {
  return (
    <span
      data-status={status}
      className={`inline-flex shrink-0 items-center rounded-full px-2 py-0.5 text-xs font-medium whitespace-nowrap ${statusTint(status)}`}
    >
      {label}
    </span>
  );
}

/**
 * The bordered box of a card: raised while it waits for the person, on the
 * panel once settled. It is a focus scope: when the card settles and its
 * answer buttons go, the focus goes on to the next control in view after it
 * (the composer, say), never back to an older card's buttons.
 */
export function CardBox({ waiting, children, label }: { waiting: boolean; children: ReactNode; label?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useFocusSuccessor(box);
  return (
    <div
      ref={box}
      tabIndex={-1}
      role="group"
      aria-label={label}
      data-waiting={waiting ? "" : undefined}
      className={`w-[34rem] max-w-[85%] min-w-0 rounded-xl border border-line px-3.5 py-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-accent/60 ${waiting ? "bg-elevated" : "bg-panel"}`}
    >
      {children}
    </div>
  );
}

export function IconDisc({ children }: { children: ReactNode }) {
  return (
    <span aria-hidden="true" className="grid size-7 shrink-0 place-items-center rounded-full bg-accent/15 text-accent">
      {children}
    </span>
  );
}

export function Actions({ children }: { children: ReactNode }) {
  return <div className="mt-3 flex flex-wrap justify-end gap-2">{children}</div>;
}

/**
 * The busy flag of a card. `run` sends one request unless one is out: the
 * flag is also kept in a ref, so a second click before the next render sends
 * nothing. A failure clears it; a success leaves it set until the server's
 * patched message replaces the card's actions.
 */
export interface Deciding {
  busy: boolean;
  run(request: () => Promise<unknown>): void;
}

export function useDecision(): Deciding {
  const [busy, setBusy] = useState(false);
  const out = useRef(false);
  const run = useCallback((request: () => Promise<unknown>) => {
    if (out.current) return;
    out.current = true;
    setBusy(true);
    let sent: Promise<unknown>;
    try {
      sent = request();
    } catch (e) {
      sent = Promise.reject(e);
    }
    sent.catch(() => {
      out.current = false;
      setBusy(false);
    });
  }, []);
  return { busy, run };
}

/**
 * One answer button of a deciding card. Every button of a card shares the
 * card's `decision`, so a click on any of them disables them all; `disabled`
 * holds it off for a reason of the card's own (an answer not yet complete).
 */
export function Decision({
  decision,
  label,
  send,
  primary = false,
  title,
  disabled = false,
}: {
  decision: Deciding;
  label: string;
  send: () => Promise<unknown>;
  primary?: boolean;
  title?: string | undefined;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className={`btn ${primary ? "btn-primary" : "btn-secondary"}`}
      title={title}
      {...busyButton(decision.busy, disabled)}
      onClick={() => decision.run(send)}
    >
      {label}
    </button>
  );
}
