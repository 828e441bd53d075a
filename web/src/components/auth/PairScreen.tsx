// The pairing screen: all that a device reaching the computer remotely sees
// until it is paired. The code comes from the QR picture's address (its
// fragment) or is typed; pairing reloads the page as a paired device.
import { useState, type FormEvent } from "react";
import { KeyRound, LoaderCircle } from "lucide-react";
import { api } from "../../lib/api";
import { busyButton, ErrorLine, Field, Logo } from "../ui";

/** A name for this device, guessed from the browser's user-agent text. */
export function guessDeviceName(userAgent: string): string {
  if (userAgent.includes("iPhone")) return "iPhone";
  if (userAgent.includes("iPad")) return "iPad";
  if (userAgent.includes("Android")) return "Android phone";
  if (userAgent.includes("Macintosh")) return "Mac browser";
  return "Browser";
}

/** The parameter "code" of the address's fragment, read like a query; empty when absent. */
export function codeFromFragment(hash: string): string {
  return new URLSearchParams(hash.replace(/^#/, "")).get("code") ?? "";
}

export const CODE_MAX = 12;
export const NAME_MAX = 80;

export function PairScreen() {
  const [code, setCode] = useState(() => codeFromFragment(window.location.hash));
  const [name, setName] = useState(() => guessDeviceName(navigator.userAgent));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);

  async function submit(e: FormEvent): Promise<void> {
    e.preventDefault();
    if (busy || code.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      await api.pair(code, name.trim());
    } catch (err) {
      setError(err);
      setBusy(false);
      return;
    }
    // A full load that drops the code from the address bar and the history.
    window.location.replace("/");
  }

  return (
    <div className="grid h-full place-items-center overflow-y-auto bg-bg p-4">
      <form
        onSubmit={(e) => void submit(e)}
        className="surface-float flex w-full max-w-[24rem] min-w-0 flex-col gap-4 rounded-2xl p-6"
        noValidate
      >
        <div className="flex flex-col items-center gap-3 text-center">
          <Logo className="size-14" />
          <h1 className="text-xl font-semibold tracking-tight text-fg">Pair with Tolvane</h1>
          <p className="text-sm leading-relaxed text-muted">
            On your computer, open Settings → Devices and choose “Pair a phone”. Scan the code or type it here.
          </p>
        </div>
        <Field label="Pairing code">
          <input
            className="input text-center font-mono text-2xl tracking-[0.3em]"
            name="code"
            required
            maxLength={CODE_MAX}
            autoCapitalize="characters"
            autoComplete="one-time-code"
            spellCheck={false}
            placeholder="ABCD-2345"
            value={code}
            onChange={(e) => setCode(e.target.value.toUpperCase())}
          />
        </Field>
        <Field label="This device">
          <input
            className="input"
            name="name"
            maxLength={NAME_MAX}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </Field>
        <ErrorLine error={error} />
        <button type="submit" className="btn btn-primary w-full" {...busyButton(busy, code.trim() === "")}>
          {busy ? (
            <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          ) : (
            <KeyRound className="size-4" aria-hidden="true" />
          )}
          Pair
        </button>
      </form>
    </div>
  );
}
