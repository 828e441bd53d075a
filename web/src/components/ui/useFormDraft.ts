import { useState, type ChangeEvent } from "react";
import { useMounted } from "./useMounted";
import { useSingleFlight } from "./useSingleFlight";

/** The draft's fields that hold a text. */
type TextKey<T> = { [K in keyof T]: T[K] extends string ? K : never }[keyof T];

export interface FormDraft<T> {
  draft: T;
  /** Sets one field of the draft. */
  set<K extends keyof T>(key: K, value: T[K]): void;
  /** The value and change handler that tie a text input or text area to one field. */
  bind(key: TextKey<T>): { value: string; onChange(e: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>): void };
  /** Changes the draft from its latest value. */
  update(change: (draft: T) => T): void;
  /** The failure the error line shows (what the request rejected with), or null. */
  error: unknown;
  /** What failed, put before the error line's text. */
  errorLead: string | undefined;
  setError(error: unknown, lead?: string): void;
  /** From a send until it fails; after a success, until the form goes (it closes or moves on). */
  busy: boolean;
  /**
   * Sends once (a press while a send waits, or after one succeeded, does
   * nothing): clears the error line and runs `request`; its answer goes to
   * `done`, a failure to the error line (after `lead` when given). Neither
   * runs once the form has gone.
   */
  send<R>(request: () => Promise<R>, done: (answer: R) => void, lead?: string): void;
}

/** A form's values as they are edited (taken once, when it opens), its busy flag and its error line. */
export function useFormDraft<T>(initial: T | (() => T)): FormDraft<T> {
  const [draft, setDraft] = useState<T>(initial);
  const [failure, setFailure] = useState<{ error: unknown; lead?: string } | null>(null);
  const setError = (error: unknown, lead?: string) =>
    setFailure(error === null || error === undefined ? null : { error, lead });
  const [sent, setSent] = useState(false);
  const flight = useSingleFlight();
  const live = useMounted();

  const send = <R,>(request: () => Promise<R>, done: (answer: R) => void, lead?: string) => {
    if (sent) return;
    void flight.run(async () => {
      setError(null);
      let answer: R;
      try {
        answer = await request();
      } catch (e) {
        if (live.current) setError(e, lead);
        return;
      }
      if (!live.current) return;
      setSent(true);
      done(answer);
    });
  };

  const set: FormDraft<T>["set"] = (key, value) => setDraft((d) => ({ ...d, [key]: value }));
  return {
    draft,
    set,
    bind: (key) => ({ value: draft[key] as string, onChange: (e) => set(key, e.target.value as T[typeof key]) }),
    update: setDraft,
    error: failure?.error ?? null,
    errorLead: failure?.lead,
    setError,
    busy: sent || flight.busy(),
    send,
  };
}
