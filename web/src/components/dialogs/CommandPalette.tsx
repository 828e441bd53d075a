// The command palette: ⌘K or Ctrl+K anywhere opens it; it jumps to a bot or
// a mission, searches every conversation's messages and runs a few actions.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Blocks, MessageSquare, Plus, Search, Settings, Target } from "lucide-react";
import type { Bot, Channel, Message, Mission, Thread } from "@tolvane/wire";
import { api } from "../../lib/api";
import { openBot, useRoster, type RosterEntry } from "../../state/roster";
import { openOverlay } from "../../state/overlays";
import { useApp, useRecords } from "../../state/useApp";
import { BotAvatar, ErrorLine, Modal, Name } from "../ui";
import { NewBotDialog } from "./NewBotDialog";

export const SEARCH_FROM = 2;
export const SEARCH_QUIET_MS = 150;
export const MAX_HITS = 20;
export const MAX_BOTS = 8;
export const MAX_MISSIONS = 8;

function onMac(): boolean {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  const platform = nav?.userAgentData?.platform || nav?.platform || "";
  return /mac|iphone|ipad/i.test(platform);
}

/** The palette's shortcut as this platform writes it. */
export const PALETTE_HINT = onMac() ? "⌘K" : "Ctrl K";

/** ⌘K or Ctrl+K, either case. */
export const isPaletteKey = (e: KeyboardEvent) => (e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k";

type ActionId = "new-bot" | "apps" | "settings";

export type PaletteItem =
  | { kind: "action"; id: ActionId; label: string; icon: ReactNode }
  | { kind: "bot"; entry: RosterEntry }
  | { kind: "mission"; mission: Mission }
  | { kind: "message"; message: Message };

const ACTIONS: readonly { id: ActionId; label: string; icon: ReactNode }[] = [
  { id: "new-bot", label: "New bot", icon: <Plus className="size-4" /> },
  { id: "apps", label: "Connected apps", icon: <Blocks className="size-4" /> },
  { id: "settings", label: "Settings", icon: <Settings className="size-4" /> },
];

/** The search hits a server answer gives: its first messages that carry the fields a row needs. */
function hitsOf(answer: unknown): Message[] {
  const list = (answer as { messages?: unknown } | null)?.messages;
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (m): m is Message =>
        typeof m === "object" &&
        m !== null &&
        typeof (m as Message).id === "string" &&
        typeof (m as Message).threadId === "string" &&
        typeof (m as Message).text === "string" &&
        typeof (m as Message).at === "number",
    )
    .slice(0, MAX_HITS);
}

/** The palette's list for the query `q` (trimmed, lower case). */
export function paletteItems(
  q: string,
  roster: readonly RosterEntry[],
  missions: Record<string, Mission>,
  hits: readonly Message[],
  threads: Record<string, Thread>,
  bots: Record<string, Bot>,
  channels: Record<string, Channel>,
): PaletteItem[] {
  const items: PaletteItem[] = [];
  for (const a of ACTIONS) if (a.label.toLowerCase().includes(q)) items.push({ kind: "action", ...a });
  let n = 0;
  for (const entry of roster) {
    if (n === MAX_BOTS) break;
    if (`${entry.bot.name} ${entry.bot.title}`.toLowerCase().includes(q)) {
      items.push({ kind: "bot", entry });
      n++;
    }
  }
  n = 0;
  for (const mission of Object.values(missions)) {
    if (n === MAX_MISSIONS) break;
    if (mission.name.toLowerCase().includes(q)) {
      items.push({ kind: "mission", mission });
      n++;
    }
  }
  for (const message of hits) {
    const t = threads[message.threadId];
    const owner = t ? (t.ownerKind === "bot" ? bots[t.ownerId] : channels[t.ownerId]) : undefined;
    if (owner && owner.missionId !== null) continue;
    items.push({ kind: "message", message });
  }
  return items;
}

export function CommandPalette() {
  const [open, setOpen] = useState(false);
  const [newBot, setNewBot] = useState(false);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      setOpen((v) => !v);
    };
    // Capture: a field that handles its own keys cannot swallow the shortcut.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <>
      {open && (
        <Palette
          onClose={() => setOpen(false)}
          onNewBot={() => {
            setOpen(false);
            setNewBot(true);
          }}
        />
      )}
      {newBot && <NewBotDialog onClose={() => setNewBot(false)} />}
    </>
  );
}


// A result row shows one cut line of a message: the start of its text is
// enough for that, and a message of a megabyte laid out whole would hold
// the window at every keystroke.
const PREVIEW_CHARS = 300;
const preview = (text: string) => (text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) : text);

function Palette({ onClose, onNewBot }: { onClose(): void; onNewBot(): void }) {
  const navigate = useNavigate();
  const roster = useRoster(true);
  const missions = useRecords("missions");
  // Looked up by id only: the maps as they are, with the revision that tells their changes.
  const threads = useApp((s) => s.threads);
  const bots = useApp((s) => s.bots);
  const channels = useApp((s) => s.channels);
  const revision = useApp((s) => `${s.revisions.threads}:${s.revisions.bots}:${s.revisions.channels}`);
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<Message[]>([]);
  const [selected, setSelected] = useState(0);
  const [failure, setFailure] = useState<{ name: string; error: unknown } | null>(null);
  const latestSearch = useRef(0);

  const trimmed = query.trim();
  useEffect(() => {
    // Any change makes earlier answers stale: only the latest query's hits show.
    const id = ++latestSearch.current;
    if (trimmed.length < SEARCH_FROM) {
      setHits([]);
      return;
    }
    const timer = setTimeout(() => {
      api.search(trimmed).then(
        (answer) => {
          if (id === latestSearch.current) setHits(hitsOf(answer));
        },
        () => {}, // the hits stay as they were
      );
    }, SEARCH_QUIET_MS);
    return () => clearTimeout(timer);
  }, [trimmed]);

  const q = trimmed.toLowerCase();
  const items = useMemo(
    () => paletteItems(q, roster, missions, hits, threads, bots, channels),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [q, roster, missions, hits, threads, bots, channels, revision],
  );
  // Never before the first row, never past the last.
  const at = Math.max(0, Math.min(selected, items.length - 1));
  const list = useRef<HTMLUListElement>(null);
  const opened = useRef(false);
  useEffect(() => {
    // As the palette opens its first row is the list's first and shows: nothing to scroll to. A
    // scroll into view asked for then would lay out the page in the middle of the modal's opening,
    // when every element outside the dialog is styled again (in WebKit that alone is most of the opening).
    const first = !opened.current;
    opened.current = true;
    if (first && at === 0) return;
    list.current?.querySelectorAll('[role="option"]')[at]?.scrollIntoView?.({ block: "nearest" });
  }, [at, items]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    switch (item.kind) {
      case "action":
        if (item.id === "new-bot") onNewBot();
        else if (item.id === "apps") {
          onClose();
          openOverlay("apps");
        } else {
          onClose();
          openOverlay("settings", { tab: "general" });
        }
        return;
      case "bot":
        setFailure(null);
        // Closed as the chat opens, not after: the chat's field takes the
        // focus as it mounts, which an open modal would keep from it (and the
        // focus would go back to where the palette was opened from).
        openBot(item.entry.bot, item.entry.latest, (to) => {
          onClose();
          return navigate(to);
        }).catch((e: unknown) => setFailure({ name: item.entry.bot.name, error: e }));
        return;
      case "mission":
        onClose();
        void navigate({ to: "/missions/$missionId", params: { missionId: item.mission.id }, search: { tab: "board" } });
        return;
      case "message":
        onClose();
        void navigate({ to: "/chat/$threadId", params: { threadId: item.message.threadId } });
    }
  };

  const ownerName = (m: Message) => {
    const t = threads[m.threadId];
    const bot = t?.ownerKind === "bot" ? bots[t.ownerId] : undefined;
    return bot ? bot.name : "Chat";
  };

  return (
    <Modal
      kind="palette"
      onClose={onClose}
      closeOnBackdrop
      aria-label="Command palette"
      className="mx-auto mt-[12vh] w-[min(38rem,calc(100vw-2rem))] rounded-2xl border border-line bg-elevated p-0 text-fg shadow-(--shadow) backdrop:bg-black/40"
    >
      <div className="flex items-center gap-2.5 border-b border-line px-4">
        <Search aria-hidden="true" className="size-4 shrink-0 text-muted" />
        <input
          data-autofocus
          aria-label="Search"
          placeholder="Search bots and conversations…"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setSelected(Math.max(0, Math.min(at + 1, items.length - 1)));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setSelected(Math.max(at - 1, 0));
            } else if (e.key === "Enter") {
              e.preventDefault();
              run(items[at]);
            }
          }}
          className="min-w-0 flex-1 bg-transparent py-3.5 text-[15px] outline-none placeholder:text-muted"
        />
      </div>
      {failure && <ErrorLine error={failure.error} lead={`Couldn't open ${failure.name}`} className="px-4 pt-2 text-xs" />}
      <ul ref={list} role="listbox" aria-label="Results" className="max-h-[60vh] overflow-y-auto p-1.5">
        {items.length === 0 && <li className="px-3 py-6 text-center text-sm text-muted">Nothing found.</li>}
        {items.map((item, i) => (
          <li
            key={itemKey(item)}
            role="option"
            aria-selected={i === at}
            onMouseMove={() => i !== at && setSelected(i)}
            onClick={() => run(item)}
            className={`flex cursor-pointer items-center gap-3 rounded-lg px-3 py-2 ${i === at ? "bg-hover" : ""}`}
          >
            <ItemRow item={item} ownerName={ownerName} />
          </li>
        ))}
      </ul>
    </Modal>
  );
}

function itemKey(item: PaletteItem): string {
  switch (item.kind) {
    case "action":
      return `a:${item.id}`;
    case "bot":
      return `b:${item.entry.bot.id}`;
    case "mission":
      return `m:${item.mission.id}`;
    case "message":
      return `h:${item.message.id}`;
  }
}

const DISC = "grid size-8 shrink-0 place-items-center rounded-full bg-panel-2 text-muted";

function ItemRow({ item, ownerName }: { item: PaletteItem; ownerName(m: Message): string }) {
  switch (item.kind) {
    case "action":
      return (
        <>
          <span aria-hidden="true" className={DISC}>
            {item.icon}
          </span>
          <span className="text-sm">{item.label}</span>
        </>
      );
    case "bot":
      return (
        <>
          <BotAvatar bot={item.entry.bot} size="sm" />
          <Name text={item.entry.bot.name} className="text-sm" />
          {/* The title yields first, down to 5rem. */}
          {item.entry.bot.title && <Name text={item.entry.bot.title} className="shrink-[8] text-xs text-muted" />}
        </>
      );
    case "mission":
      return (
        <>
          <span aria-hidden="true" className={DISC}>
            <Target className="size-4" />
          </span>
          <Name text={item.mission.name} className="text-sm" />
        </>
      );
    case "message":
      return (
        <>
          <MessageSquare aria-hidden="true" className="size-4 shrink-0 text-muted" />
          <span className="flex min-w-0 flex-col">
            {/* The owner's name is cut before the date is. */}
            <span className="flex min-w-0 items-center gap-1 text-[11px] text-muted">
              <Name text={ownerName(item.message)} />
              <span className="shrink-0 whitespace-nowrap">{` · ${new Date(item.message.at).toLocaleDateString()}`}</span>
            </span>
            <span className="truncate text-sm" title={preview(item.message.text)}>
              {preview(item.message.text)}
            </span>
          </span>
        </>
      );
  }
}
