import { useRef, useState } from "react";
import { Check } from "lucide-react";
import type { ConnectorCard, Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { AppLogo, busyButton, ErrorLine } from "../ui";
import { CardBox } from "./parts";

const LINE: Readonly<Record<string, string>> = {
  connecting: "Finish signing in in the new tab — this updates automatically.",
  connected: "Your bot can now use it.",
};
const OFFER = "Sign in securely in your browser. Your bot never sees the credentials.";
const INCOMPLETE = "The connection didn't complete.";

function lineOf(card: ConnectorCard): string {
  if (card.status === "failed") return card.error || INCOMPLETE;
  return Object.hasOwn(LINE, card.status) ? LINE[card.status]! : OFFER;
}

/** A bot offers to connect an account of an outside app. */
export function ConnectorView({ message, card }: { message: Message; card: ConnectorCard }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const out = useRef(false);
  const label = card.alias ? `${card.name} (${card.alias})` : card.name;
  const connected = card.status === "connected";
  const retry = card.status === "connecting" || card.status === "failed";

  // Runs inside the click: in a browser the new tab must open before anything is awaited.
  const connect = () => {
    if (out.current) return;
    out.current = true;
    setBusy(true);
    setError(null);
    const body = card.alias ? { cardId: message.id, alias: card.alias } : { cardId: message.id };
    openExternal(() => api.authorizeConnector(card.slug, body).then((a) => a.url))
      .catch((e: unknown) => setError(e))
      .finally(() => {
        out.current = false;
        setBusy(false);
      });
  };

  const title = connected ? `${label} connected` : `Connect ${label}`;
  return (
    <CardBox waiting={!connected} label={title}>
      <div className="flex items-center gap-3">
        <AppLogo name={card.name} logo={card.logo} size={10} />
        <div className="min-w-0 flex-1">
          <div className="font-medium wrap-anywhere">{title}</div>
          <div className="text-[13px] text-muted wrap-anywhere">{lineOf(card)}</div>
          <ErrorLine error={error} className="mt-0.5 text-xs" />
        </div>
        {connected ? (
          <Check aria-label="Connected" className="size-5 shrink-0 text-ok" />
        ) : (
          <button type="button" className="btn btn-primary shrink-0" {...busyButton(busy)} onClick={connect}>
            {retry ? "Try again" : "Connect"}
          </button>
        )}
      </div>
    </CardBox>
  );
}
