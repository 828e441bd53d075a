// The chat header's menu of a bot's or a channel's conversations: switch,
// start a new one, archive one.
import { useMemo, useRef, useState } from "react";
import { useNavigate } from "@tanstack/react-router";
import { useShallow } from "zustand/react/shallow";
import { Archive, ChevronDown, MessagesSquare, Plus } from "lucide-react";
import type { Thread, ThreadOwnerKind } from "@tolvane/wire";
import { api } from "../../lib/api";
import { threadsOf } from "../../state/owners";
import { isUnread, threadIndex, useApp } from "../../state/useApp";
import { onMenuKeyDown, useDismiss, usePanelFocus, useSingleFlight } from "../ui";
import { useKeepInside } from "../ui/placement";

export interface ThreadOwner {
  kind: ThreadOwnerKind;
  id: string;
}

/** A thread's title, or "Chat · " and its creation day. */
export function threadTitle(thread: Pick<Thread, "title" | "createdAt">, locales?: Intl.LocalesArgument): string {
  if (thread.title !== "") return thread.title;
  return `Chat · ${new Date(thread.createdAt).toLocaleDateString(locales, { month: "short", day: "numeric" })}`;
}

/** The owner's conversations that are not archived, most recently updated first. */
export function ownerThreads(threads: Record<string, Thread>, owner: ThreadOwner): Thread[] {
  return threadsOf(threadIndex(threads), owner.kind, owner.id);
}

/**
 * The owner's conversations, sorted again only when the threads change: the
 * selector runs at every change of the store, and an owner may have many.
 */
function useOwnerThreads({ kind, id }: ThreadOwner): Thread[] {
  const select = useMemo(() => {
    let from: Record<string, Thread> | null = null;
    let sorted: Thread[] = [];
    return (s: { threads: Record<string, Thread> }) => {
      if (s.threads !== from) {
        from = s.threads;
        sorted = ownerThreads(s.threads, { kind, id });
      }
      return sorted;
    };
  }, [kind, id]);
  return useApp(useShallow(select));
}

export function ThreadMenu({ owner, activeId }: { owner: ThreadOwner; activeId: string }) {
  const threads = useOwnerThreads(owner);
  const active = useApp((s) => s.threads[activeId]);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useKeepInside(menu, open);
  const navigate = useNavigate();
  useDismiss(ref, open, () => setOpen(false));
  usePanelFocus(menu, open);
  const flight = useSingleFlight();

  const go = (threadId: string) => {
    setOpen(false);
    void navigate({ to: "/chat/$threadId", params: { threadId } });
  };

  const newChat = () => {
    flight
      .run(() => (owner.kind === "bot" ? api.createThread(owner.id) : api.createChannelThread(owner.id)), "new")
      ?.then(({ thread }) => go(thread.id))
      .catch(() => {});
  };

  const archive = (thread: Thread) => {
    const others = threads.filter((t) => t.id !== thread.id);
    api
      .patchThread(thread.id, { archived: true })
      .then(() => {
        if (thread.id === activeId && others[0]) go(others[0].id);
      })
      .catch(() => {});
  };

  const shownTitle = active ? threadTitle(active) : "Chats";
  return (
    <div ref={ref} className="relative min-w-0">
      {/* In a narrow header (a size container) the trigger is its icon; the title stays its name and tooltip. */}
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={shownTitle}
        title={shownTitle}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex max-w-full min-w-0 items-center gap-1.5 rounded-lg px-2 py-1 text-sm hover:bg-hover"
      >
        <MessagesSquare aria-hidden="true" className="size-4 shrink-0 text-muted @xl:hidden" />
        <span className="hidden truncate @xl:inline">{shownTitle}</span>
        {threads.length > 1 && (
          <span className="rounded-full bg-hover px-1.5 text-[11px] text-muted tabular-nums">{threads.length}</span>
        )}
        <ChevronDown aria-hidden="true" className="size-3.5 shrink-0 text-muted" />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          onKeyDown={onMenuKeyDown}
          className="surface-float absolute top-full right-0 z-40 mt-1 w-[18rem] max-w-[calc(100vw-1rem)] rounded-xl p-1"
        >
          <button
            type="button"
            role="menuitem"
            aria-busy={flight.busy("new")}
            aria-disabled={flight.busy("new")}
            onClick={newChat}
            className="flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-sm hover:bg-hover"
          >
            <Plus aria-hidden="true" className="size-4 text-accent" />
            New chat
          </button>
          <div role="separator" className="my-1 border-t border-line" />
          <ul className="max-h-[20rem] overflow-y-auto">
            {threads.map((t) => {
              const title = threadTitle(t);
              const current = t.id === activeId;
              return (
                <li key={t.id} className="group relative flex items-center">
                  <button
                    type="button"
                    role="menuitem"
                    aria-current={current ? "true" : undefined}
                    title={title}
                    onClick={() => go(t.id)}
                    className={`min-w-0 flex-1 truncate rounded-lg px-2.5 py-2 pr-9 text-left text-sm ${
                      current ? "row-active" : "hover:bg-hover"
                    } ${isUnread(t) && !current ? "font-semibold" : ""}`}
                  >
                    {title}
                  </button>
                  {threads.length > 1 && (
                    <button
                      type="button"
                      title="Archive"
                      aria-label={`Archive ${title}`}
                      onClick={() => archive(t)}
                      className="icon-btn hover-reveal absolute right-1 size-7"
                    >
                      <Archive aria-hidden="true" className="size-3.5" />
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
