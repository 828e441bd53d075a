// One plugin's connect row, its state and actions: the connect through a
// browser sign-in, the key to paste when one is needed, the disconnect, one
// request at a time, with the error line's failure and the row's focus
// successor. Every summary obtained goes up through `onChange`.
import { useEffect, useRef, useState } from "react";
import type { PluginConnectResult, PluginStatus, PluginSummary } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openExternal } from "../../lib/openExternal";
import { useFocusSuccessor } from "../ui";
import { isPluginSummary } from "./status";
import { usePluginPolling } from "./usePluginPolling";

/** The connect request answered without a sign-in address: nothing is to be opened. */
class NoAuthUrl extends Error {
  constructor() {
    super("no sign-in address");
  }
}

const CONNECTABLE: readonly string[] = ["available", "disconnected", "error", "needs_token"] satisfies PluginStatus[];

export function usePluginConnect(plugin: PluginSummary, onChange: (plugin: PluginSummary) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [askToken, setAskToken] = useState(plugin.status === "needs_token");
  const [token, setToken] = useState("");

  // The key field follows the status: it opens whenever the plugin comes to
  // need a key and closes only once it is connected.
  const [seenStatus, setSeenStatus] = useState(plugin.status);
  if (seenStatus !== plugin.status) {
    setSeenStatus(plugin.status);
    if (plugin.status === "needs_token") setAskToken(true);
    else if (plugin.status === "connected") setAskToken(false);
  }

  const latest = useRef(onChange);
  useEffect(() => {
    latest.current = onChange;
  });
  const handUp = (next: unknown) => {
    if (isPluginSummary(next)) latest.current(next);
  };

  usePluginPolling(plugin, onChange);

  // A button of the row that goes (disabled while its request runs, replaced
  // by the next step's) leaves the focus on the row until that step's
  // control is there: Connect, the key field, or Disconnect.
  const row = useRef<HTMLDivElement>(null);
  useFocusSuccessor(row, {
    successor: (el) => el.querySelector<HTMLElement>("[data-next-step]:not(:disabled)"),
  });

  const { ref, status } = plugin;

  async function connect() {
    setBusy(true);
    setError(null);
    let result: PluginConnectResult | null = null;
    try {
      await openExternal(async () => {
        const answer = await api.connectPlugin(ref);
        result = answer;
        if (answer?.status === "authorizing") return answer.authUrl ?? "";
        throw new NoAuthUrl();
      });
    } catch (e) {
      if (!(e instanceof NoAuthUrl)) {
        setError(e);
        setBusy(false);
        return;
      }
    }
    setBusy(false);
    const done = result as PluginConnectResult | null;
    if (!done) return;
    handUp(done.plugin);
    if (done.status === "needs_token") setAskToken(true);
    else if (done.status === "error" || done.status === "unsupported") {
      setError((isPluginSummary(done.plugin) && done.plugin.error) || "Couldn't connect.");
    }
  }

  async function saveToken() {
    const key = token.trim();
    if (key === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const { plugin: next } = await api.setPluginToken(ref, key);
      handUp(next);
      if (isPluginSummary(next) && next.status === "connected") setToken("");
      else setError((isPluginSummary(next) && next.error) || "That key didn't work.");
    } catch (e) {
      setError(e);
    } finally {
      setBusy(false);
    }
  }

  async function disconnect() {
    setBusy(true);
    setError(null);
    try {
      const { plugin: next } = await api.disconnectPlugin(ref);
      handUp(next);
    } catch (e) {
      setError(e);
    } finally {
      setBusy(false);
    }
  }

  const connected = status === "connected";
  const showKey = askToken && !connected;
  const showConnect = CONNECTABLE.includes(status) && !showKey;

  return { row, busy, error, token, setToken, connect, saveToken, disconnect, connected, showKey, showConnect };
}
