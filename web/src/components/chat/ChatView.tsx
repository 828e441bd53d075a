// The screen of one conversation with a bot or a channel: header, messages,
// composer, and beside them the computer panel, the call overlay and the bot
// settings panel. Keeps the newest page loaded, marks the thread read and
// reads new replies aloud when the bot asks for that.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Message } from "@tolvane/wire";
import { api } from "../../lib/api";
import { enqueueSpeech, stopSpeaking } from "../../lib/speech";
import { BotSettingsDialog } from "../bot-settings/BotSettingsDialog";
import { useOverlay } from "../../state/overlays";
import { isUnread, useApp } from "../../state/useApp";
import { useStream } from "../../state/useStream";
import { useThreadMessages } from "../../state/useThreadMessages";
import { Composer } from "./Composer";
import { BotHeader, ChannelHeader } from "./headers";
import { MessageList } from "./MessageList";
import { ThreadView, type ThreadViewValue } from "./ThreadView";
import { AreaBoundary } from "../ui/AreaBoundary";
import { NotHere } from "../ui/NotHere";

// Loaded on first use.
const CallOverlay = lazy(() => import("../calls/CallOverlay"));
const ComputerPanel = lazy(() => import("../calls/ComputerPanel"));

/** When the view first showed a thread, and which of its replies were queued for reading aloud. */
interface Opening {
  at: number;
  queued: Set<string>;
}

/** Whether auto-read reads this message. */
export function shouldAutoRead(m: Message, opening: Opening): boolean {
  return (
    m.role === "bot" && m.kind === "text" && m.at >= opening.at && m.text.trim() !== "" && !opening.queued.has(m.id)
  );
}

const GONE = "This conversation no longer exists.";

function Centred({ text }: { text: string }) {
  return <div className="grid h-full place-items-center p-6 text-center text-sm text-muted">{text}</div>;
}

export function ChatView({ threadId, embedded = false }: { threadId: string; embedded?: boolean }) {
  const thread = useApp((s) => s.threads[threadId]);
  const bot = useApp((s) => (thread?.ownerKind === "bot" ? s.bots[thread.ownerId] : undefined));
  const channel = useApp((s) => (thread?.ownerKind === "channel" ? s.channels[thread.ownerId] : undefined));
  const hydrated = useApp((s) => s.hydrated);
  const connection = useApp((s) => s.connection);
  const hasPage = useApp((s) => s.messages[threadId] !== undefined);
  const running = useStream((s) => Object.values(s.live).some((t) => t.threadId === threadId));
  const settingsBotId = useOverlay("botSettings")?.args.botId;
  const [computerOpen, setComputerOpen] = useState(false);
  const [callThread, setCallThread] = useState<string | null>(null);
  const inCall = callThread === threadId;

  const view = useMemo<ThreadViewValue>(
    () => ({ kind: thread?.ownerKind ?? "bot", ownerId: thread?.ownerId ?? "" }),
    [thread?.ownerKind, thread?.ownerId],
  );

  // The newest page, whenever none is cached (and again after a rehydrate drops it).
  useEffect(() => {
    if (!thread || hasPage) return;
    let current = true;
    api
      .messages(threadId)
      .then((page) => {
        if (current) useApp.getState().setPage(threadId, page, false);
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [threadId, thread, hasPage]);

  const unread = thread ? isUnread(thread) : false;
  useEffect(() => {
    if (unread && connection === "live" && document.visibilityState === "visible") {
      api.markRead(threadId).catch(() => {});
    }
  }, [threadId, unread, connection]);

  // One opening per thread id shown by this view.
  const openings = useRef(new Map<string, Opening>());
  let opening = openings.current.get(threadId);
  if (!opening) {
    opening = { at: Date.now(), queued: new Set() };
    openings.current.set(threadId, opening);
  }
  const readAloud = useCallback(
    (m: Message) => {
      const o = openings.current.get(threadId);
      if (!o || !shouldAutoRead(m, o)) return;
      o.queued.add(m.id);
      enqueueSpeech({ messageId: m.id });
    },
    [threadId],
  );
  useThreadMessages(threadId, readAloud, bot?.speakReplies === true && !inCall);

  useEffect(() => () => stopSpeaking(), [threadId]);

  if (!thread || (!bot && !channel)) {
    if (!hydrated) return <Centred text="Loading…" />;
    // In a task's drawer the drawer itself is the way back.
    return embedded ? <Centred text={GONE} /> : <NotHere text={GONE} />;
  }

  const mentionables = channel ? channel.members : undefined;

  return (
    <ThreadView.Provider value={view}>
      <div className="flex h-full min-h-0 w-full flex-col" data-thread-id={threadId}>
        {!embedded &&
          (bot ? (
            <BotHeader
              bot={bot}
              threadId={threadId}
              computerOpen={computerOpen}
              onToggleComputer={() => setComputerOpen((o) => !o)}
              onCall={() => setCallThread(threadId)}
            />
          ) : (
            <ChannelHeader channel={channel!} threadId={threadId} />
          ))}
        <div className="relative flex min-h-0 flex-1">
          <div className="relative flex min-w-0 flex-1 flex-col">
            <MessageList threadId={threadId} />
            <Composer
              threadId={threadId}
              running={running}
              disabled={connection === "connecting"}
              mentionables={mentionables}
            />
            {bot && inCall && (
              <Suspense fallback={null}>
                <AreaBoundary area="call" resetKeys={[bot, threadId]}>
                  <CallOverlay bot={bot} threadId={threadId} onClose={() => setCallThread(null)} />
                </AreaBoundary>
              </Suspense>
            )}
          </div>
          {bot && computerOpen && bot.computer !== "off" && (
            <Suspense fallback={null}>
              <AreaBoundary area="computer" resetKeys={[bot]}>
                <ComputerPanel bot={bot} onClose={() => setComputerOpen(false)} />
              </AreaBoundary>
            </Suspense>
          )}
          {bot && settingsBotId === bot.id && (
            <AreaBoundary key={bot.id} area="bot settings" resetKeys={[bot]}>
              <BotSettingsDialog bot={bot} />
            </AreaBoundary>
          )}
        </div>
      </div>
    </ThreadView.Provider>
  );
}
