// The Devices tab's data and actions: whether this is a paired phone, the
// paired devices, and the pairing code being shown, which goes away once it
// expired or a new device appeared, and is replaced at once when wrong codes
// spent it.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PairedDevice, PairingCode, PairingCodeState } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";

export const TICK_MS = 2000;

/** The pairing address as an SVG QR Code with a quiet zone of two modules. */
async function qrPicture(url: string): Promise<string> {
  const mod = (await import("qrcode")) as typeof import("qrcode") & { default?: typeof import("qrcode") };
  const toString = mod.default?.toString ?? mod.toString;
  return toString(url, { type: "svg", margin: 2 });
}

export interface Shown extends PairingCode {
  /** The ids of the devices paired when the code was made; null while no list was held. */
  baseline: ReadonlySet<string> | null;
}

const idsOf = (list: readonly PairedDevice[]): ReadonlySet<string> => new Set(list.map((d) => d.id));

function validDevices(v: unknown): PairedDevice[] | null {
  const list = (v as { devices?: unknown } | null)?.devices;
  return Array.isArray(list) ? (list as PairedDevice[]) : null;
}

/** Whether the server's newest code is the one shown and wrong codes spent it. */
function spentCode(v: unknown, shown: Shown | null): boolean {
  const pairing = (v as { pairing?: PairingCodeState | null } | null)?.pairing;
  return Boolean(shown && pairing?.spent && pairing.expiresAt === shown.expiresAt);
}

export function useDevices() {
  const [remote, setRemote] = useState<boolean | null>(null);
  const [devices, setDevices] = useState<PairedDevice[]>([]);
  const [shown, setShown] = useState<Shown | null>(null);
  const [qr, setQr] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [unpairError, setUnpairError] = useState<unknown>(null);
  /** Set when the shown code replaced one that wrong codes spent. */
  const [replacedSpent, setReplacedSpent] = useState(false);

  const mounted = useRef(true);
  // The last list that arrived (null until one has), for a code's baseline.
  const held = useRef<PairedDevice[] | null>(null);
  const shownRef = useRef<Shown | null>(null);
  shownRef.current = shown;

  const keep = useCallback((list: PairedDevice[]) => {
    held.current = list;
    if (!mounted.current) return;
    setDevices(list);
  }, []);

  // Set below: makes a fresh code in place of one that was spent.
  const replaceSpent = useRef<() => void>(() => {});

  const loadDevices = useCallback(
    () =>
      api.devices().then(
        (answer) => {
          const list = validDevices(answer);
          if (list) keep(list);
          if (mounted.current && spentCode(answer, shownRef.current)) replaceSpent.current();
        },
        () => {
          // the last list stays
        },
      ),
    [keep],
  );

  useEffect(() => {
    mounted.current = true;
    api.pairStatus().then(
      (s) => mounted.current && setRemote(s?.remote === true),
      () => mounted.current && setRemote(false),
    );
    void loadDevices();
    return () => {
      mounted.current = false;
    };
  }, [loadDevices]);

  // While a code is shown: the clock and the list move on every tick.
  const shownCode = shown?.code ?? null;
  useEffect(() => {
    if (shownCode === null) return;
    const timer = setInterval(() => {
      setNow(Date.now());
      void loadDevices();
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [shownCode, loadDevices]);

  // The code goes away once it expired or a device appeared that was not
  // paired when it was made (compared by id: a removal meanwhile does not
  // hide a new pairing).
  useEffect(() => {
    if (!shown) return;
    if (shown.baseline === null) {
      // The first list held after the code was made is its baseline.
      if (held.current) setShown({ ...shown, baseline: idsOf(held.current) });
      return;
    }
    const baseline = shown.baseline;
    if (now > shown.expiresAt || devices.some((d) => !baseline.has(d.id))) {
      setReplacedSpent(false);
      setShown(null);
      setQr(null);
    }
  }, [now, shown, devices]);

  async function pairPhone(afterSpent = false): Promise<void> {
    setBusy(true);
    try {
      // The baseline comes from a list actually held: fetch one first if none arrived yet.
      if (!held.current) {
        try {
          const list = validDevices(await api.devices());
          if (list) keep(list);
        } catch {
          // the baseline is taken from the first list that arrives
        }
      }
      const answer = await api.createPairingCode();
      if (!mounted.current) return;
      const next: Shown = { ...answer, baseline: held.current ? idsOf(held.current) : null };
      shownRef.current = next;
      setShown(next);
      setReplacedSpent(afterSpent);
      setNow(Date.now());
      setQr(null);
      if (answer.url) {
        try {
          const svg = await qrPicture(answer.url);
          if (mounted.current && shownRef.current?.code === next.code) setQr(svg);
        } catch {
          // the code can still be typed
        }
      }
    } catch {
      // nothing is shown; the button is enabled again
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  // A spent code can pair no one: the next one is made at once, and the tab says why it changed.
  replaceSpent.current = () => {
    shownRef.current = null;
    setShown(null);
    setQr(null);
    setReplacedSpent(true);
    void pairPhone(true);
  };

  function cancel(): void {
    setReplacedSpent(false);
    setShown(null);
    setQr(null);
    api.cancelPairingCode().catch(() => {
      // the code simply expires on the server
    });
  }

  function remove(id: string): void {
    api.revokeDevice(id).then(
      () => loadDevices(),
      (err) => {
        // Not found: the device is gone already (it unpaired itself), so it leaves the list.
        if (err instanceof ApiError && err.status === 404) {
          if (held.current) held.current = held.current.filter((d) => d.id !== id);
          if (mounted.current) setDevices((list) => list.filter((d) => d.id !== id));
          void loadDevices();
        }
        // otherwise the list stays as it was
      },
    );
  }

  async function unpairThis(): Promise<void> {
    setUnpairError(null);
    try {
      await api.unpair();
    } catch (e) {
      setUnpairError(e);
      return;
    }
    window.location.replace("/");
  }

  return { remote, devices, shown, qr, now, busy, unpairError, replacedSpent, pairPhone: () => pairPhone(), cancel, remove, unpairThis };
}
