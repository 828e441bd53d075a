// The Devices tab of the settings: on the computer it makes one-time pairing
// codes (with a QR picture of the pairing address) and lists the paired
// devices; on a paired phone it only lets the phone unpair itself.
import { LoaderCircle, LogOut, Smartphone, Trash2 } from "lucide-react";
import { API_BASE } from "../../lib/api";
import { busyButton, ErrorLine, Name } from "../ui";
import { useDevices } from "./useDevices";

export const DEFAULT_PORT = "8899";

/** Said when too many wrong codes spent the code shown and the tab made a new one. */
export const SPENT_REPLACED = "The last code was used up by too many wrong tries, so this is a new one.";
/** Said when that new code could not be made. */
export const SPENT_NOT_REPLACED = "The last code was used up by too many wrong tries. Pair a phone again for a new one.";

/** The code as shown: its first four characters, a hyphen, the rest. */
export function groupCode(code: string): string {
  return `${code.slice(0, 4)}-${code.slice(4)}`;
}

/** Whole minutes left until `expiresAt`, rounded up, never below 0. */
export function minutesLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / 60_000));
}

/** The port of the server's address (the page's own when the API base is empty); "8899" when it has none. */
export function tailscalePort(apiBase: string, pageOrigin: string): string {
  try {
    return new URL(apiBase || pageOrigin).port || DEFAULT_PORT;
  } catch {
    return DEFAULT_PORT;
  }
}

const when = (ms: number) => new Date(ms).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });

export function DevicesTab() {
  const { remote, devices, shown, qr, now, busy, unpairError, replacedSpent, pairPhone, cancel, remove, unpairThis } = useDevices();

  if (remote === true) {
    return (
      <section className="flex flex-col gap-4">
        <h2 className="text-lg font-semibold text-fg">Devices</h2>
        <p className="text-sm text-muted">
          This device is paired with your computer. Manage other devices from the computer itself.
        </p>
        {/* The error line goes under the button when there is no room beside it: the label keeps to one line. */}
        <div className="flex flex-wrap items-center gap-3">
          <button type="button" className="btn btn-secondary shrink-0" onClick={() => void unpairThis()}>
            <LogOut className="size-4" aria-hidden="true" />
            Unpair this device
          </button>
          <ErrorLine error={unpairError} className="min-w-48 flex-1" />
        </div>
      </section>
    );
  }

  const port = tailscalePort(API_BASE, window.location.origin);
  return (
    <section className="flex flex-col gap-5">
      <div className="flex flex-col gap-1.5">
        <h2 className="text-lg font-semibold text-fg">Devices</h2>
        <p className="text-sm text-muted">
          Use Tolvane from your phone, privately, through Tailscale. Nothing is exposed to the internet.
        </p>
      </div>
      <ol className="flex list-decimal flex-col gap-2 pl-5 text-sm text-fg">
        <li>Install Tailscale on this computer and your phone, signed in to the same account.</li>
        <li>
          On this computer, run{" "}
          <code className="rounded bg-panel-2 px-1.5 py-0.5 font-mono text-xs">
            tailscale serve --bg http://127.0.0.1:{port}
          </code>{" "}
          once. It gives Tolvane an HTTPS address only your devices can reach.
        </li>
        <li>Pair your phone below, then add the page to your home screen to use it like an app.</li>
      </ol>

      {shown ? (
        <div className="surface-float flex flex-col items-center gap-3 rounded-xl p-5 text-center">
          {replacedSpent && (
            <p role="status" className="max-w-[22rem] text-sm text-fg">
              {SPENT_REPLACED}
            </p>
          )}
          {shown.url ? (
            <div
              role="img"
              aria-label="Pairing QR code"
              className="size-48 overflow-hidden rounded-lg bg-white [&>svg]:size-full"
              dangerouslySetInnerHTML={qr ? { __html: qr } : undefined}
            />
          ) : (
            <p className="max-w-[22rem] text-sm text-muted">
              Couldn't find this computer's Tailscale address — open it on your phone and type the code.
            </p>
          )}
          <p className="font-mono text-3xl font-semibold tracking-widest text-accent">{groupCode(shown.code)}</p>
          {shown.host && (
            <p className="text-sm text-muted">
              On your phone: <span className="font-mono text-fg">{`https://${shown.host}`}</span>
            </p>
          )}
          <p className="text-xs text-muted">
            Expires in {minutesLeft(shown.expiresAt, now)} min · works once
          </p>
          <button type="button" className="btn btn-ghost" onClick={cancel}>
            Cancel
          </button>
        </div>
      ) : (
        <div className="flex flex-col items-start gap-2">
          {replacedSpent && !busy && (
            <p role="status" className="text-sm text-muted">
              {SPENT_NOT_REPLACED}
            </p>
          )}
          <button type="button" className="btn btn-primary" onClick={() => void pairPhone()} {...busyButton(busy)}>
            {busy ? (
              <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
            ) : (
              <Smartphone className="size-4" aria-hidden="true" />
            )}
            Pair a phone
          </button>
        </div>
      )}

      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold text-fg">Paired devices</h3>
        {devices.length === 0 ? (
          <p className="text-sm text-muted">None yet.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-line rounded-xl border border-line">
            {devices.map((d) => (
              <li key={d.id} className="flex items-center gap-3 px-3 py-2.5">
                <Smartphone className="size-4 shrink-0 text-muted" aria-hidden="true" />
                <div className="min-w-0 flex-1">
                  <Name as="p" text={d.name} className="text-sm font-medium text-fg" />
                  <p className="text-xs text-muted">
                    Paired {when(d.createdAt)} · last seen {when(d.lastSeenAt)}
                  </p>
                </div>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`Remove ${d.name}`}
                  title="Remove"
                  onClick={() => remove(d.id)}
                >
                  <Trash2 className="size-4" aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
