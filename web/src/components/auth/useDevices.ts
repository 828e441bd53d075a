// The Devices tab's data and actions: whether this is a paired phone, the
// paired devices, and the pairing code being shown, which goes away once it
// expired or a new device appeared.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PairedDevice, PairingCode } from "@tolvane/wire";
import { api } from "../../lib/api";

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

export function useDevices() {
  const [remote, setRemote] = useState<boolean | null>(null);
  const [devices, setDevices] = useState<PairedDevice[]>([]);
  const [shown, setShown] = useState<Shown | null>(null);
  const [qr, setQr] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const [unpairError, setUnpairError] = useState<unknown>(null);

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

  const loadDevices = useCallback(
    () =>
      api.devices().then(
        (answer) => {
          const list = validDevices(answer);
          if (list) keep(list);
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
      setShown(null);
      setQr(null);
    }
  }, [now, shown, devices]);

  async function pairPhone(): Promise<void> {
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
      setShown(next);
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

  function cancel(): void {
    setShown(null);
    setQr(null);
    api.cancelPairingCode().catch(() => {
      // the code simply expires on the server
    });
  }

  function remove(id: string): void {
    api.revokeDevice(id).then(
      () => loadDevices(),
      () => {
        // the list stays as it was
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

  return { remote, devices, shown, qr, now, busy, unpairError, pairPhone, cancel, remove, unpairThis };
}
