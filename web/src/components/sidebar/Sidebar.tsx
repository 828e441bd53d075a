// The left column: everything the person can open. Missions, the routines
// and templates links, channels, the kestas (bots grouped by `section`) and
// the bots of no kesta, with search, drag and drop between kestas, and the
// footer with the update prompt, connection state and account.
import { useMemo, useState, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { CircleCheck, Hash, Plus, Search, Target, Users } from "lucide-react";
import type { Mission } from "@tolvane/wire";
import { MISSION_STATUS_LABEL } from "../../lib/text";
import { useChannels, useRoster } from "../../state/roster";
import { openOverlay } from "../../state/overlays";
import { useApp, useRecords } from "../../state/useApp";
import { ErrorLine, Logo } from "../ui";
import { UpdateToast } from "./UpdateToast";
import { PALETTE_HINT } from "../dialogs/CommandPalette";
import { AccountMenu } from "./AccountMenu";
import { BotContextMenu } from "./BotContextMenu";
import { BotRow } from "./BotRow";
import { ConnectionStatus } from "./ConnectionStatus";
import { KestaGroup } from "./KestaGroup";
import { NewKestaInput } from "./NewKestaInput";
import { RosterRows } from "./RosterRows";
import { useSidebarState } from "./useSidebarState";
import { DROP_HIGHLIGHT, useBotDrop } from "./useBotDrop";
import { decodeSegment } from "../../lib/segments";

export function Sidebar() {
  // The roster, with the hidden bots while they are shown; the rest of the column's state derives from it.
  const [showHidden, setShowHidden] = useState(false);
  const roster = useRoster(showHidden);
  const channels = useChannels();
  const {
    pathname, bots, loaded, search, setSearch, addingKesta, setAddingKesta, menu, setMenu,
    emptyKestas, toggleKesta, addKesta, removeKesta, q, lists, hiddenCount, openOwner,
    failure, onOpenBot, onOpenChannel, onSettings, onMenu, nav, setNav, windowed,
  } = useSidebarState(roster, channels);
  const row = (e: (typeof roster)[number]) => (
    <BotRow
      key={e.bot.id}
      bot={e.bot}
      latest={e.latest}
      unread={e.unread}
      active={openOwner?.ownerKind === "bot" && openOwner.ownerId === e.bot.id}
      onOpen={onOpenBot}
      onMenu={onMenu}
    />
  );

  return (
    <aside className="flex h-full w-full flex-col border-r border-line bg-panel md:w-80">
      <header className="flex items-center gap-2.5 px-4 pt-4 pb-3">
        <Logo className="size-7" />
        <h1 className="flex-1 text-[17px] font-semibold tracking-tight text-fg">Tolvane</h1>
        <button
          type="button"
          aria-label="Import or share a team"
          title="Teams: import or share"
          onClick={() => openOverlay("team", { kind: "import" })}
          className="icon-btn"
        >
          <Users aria-hidden="true" className="size-4" />
        </button>
        <button type="button" aria-label="New bot" title="New bot" onClick={() => openOverlay("newBot")} className="icon-btn">
          <Plus aria-hidden="true" className="size-4" />
        </button>
      </header>

      <div className="px-3 pb-2">
        <div className="flex items-center gap-2 rounded-lg border border-line bg-panel-2 px-2.5 transition-colors focus-within:border-accent focus-within:shadow-[0_0_0_3px_color-mix(in_oklab,var(--accent)_14%,transparent)]">
          <Search aria-hidden="true" className="size-4 shrink-0 text-muted" />
          <input
            type="search"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search bots"
            aria-label="Search bots"
            className="min-w-0 flex-1 bg-transparent py-2 text-sm text-fg outline-none placeholder:text-muted"
          />
          <kbd className="hidden shrink-0 rounded border border-line px-1.5 font-sans text-[10px] text-muted md:inline">
            {PALETTE_HINT}
          </kbd>
        </div>
        {failure && <ErrorLine error={failure.error} lead={`Couldn't open ${failure.name}`} className="mt-2 px-1 text-xs" />}
      </div>

      <nav ref={setNav} aria-label="Bots" aria-busy={!loaded} className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
        <MissionsSection pathname={pathname} onNew={() => openOverlay("newMission")} />
        <Links pathname={pathname} />

        <SectionHeader title="Channels" add="New channel" onAdd={() => openOverlay("channel")} />
        {lists.channels.map(({ channel, latest, unread }) => (
          <button
            key={channel.id}
            type="button"
            onClick={() => onOpenChannel(channel, latest)}
            className={`flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-[13px] ${
              openOwner?.ownerKind === "channel" && openOwner.ownerId === channel.id ? "row-active" : "hover:bg-hover"
            }`}
          >
            <Hash aria-hidden="true" className="size-4 shrink-0 text-muted" />
            <span title={channel.name} className={`min-w-0 flex-1 truncate ${unread ? "font-semibold text-fg" : "text-fg/85"}`}>
              {channel.name}
            </span>
            {unread && <span role="img" aria-label="Unread" className="size-2 shrink-0 rounded-full bg-accent" />}
          </button>
        ))}
        {loaded && channels.length === 0 && q === "" && (
          <EmptyRow onClick={() => openOverlay("channel")}>Create a channel for your team</EmptyRow>
        )}

        <SectionHeader title="Kestas" add="New kesta" onAdd={() => setAddingKesta(true)} />
        {addingKesta && (
          <NewKestaInput
            bots={bots}
            emptyKestas={emptyKestas}
            onAdd={addKesta}
            onClose={() => setAddingKesta(false)}
          />
        )}
        <div className="flex flex-col gap-0.5">
          {lists.groups.map((g) => (
            <KestaGroup
              key={g.name}
              name={g.name}
              entries={g.entries}
              open={g.open}
              stored={g.stored}
              onToggle={toggleKesta}
              onShare={(section) => openOverlay("team", { kind: "share", section })}
              onRemove={removeKesta}
            >
              <RosterRows entries={g.entries} row={row} scroller={nav} windowed={windowed} />
            </KestaGroup>
          ))}
        </div>
        {loaded && lists.groups.length === 0 && q === "" && !addingKesta && (
          <EmptyRow onClick={() => setAddingKesta(true)}>Group bots into a kesta</EmptyRow>
        )}

        <LooseBots onAdd={() => openOverlay("newBot")}>
          {lists.loose.length > 0 && (
            <RosterRows
              entries={lists.loose}
              row={row}
              scroller={nav}
              windowed={windowed}
              gap={2}
              className="flex flex-col gap-0.5"
            />
          )}
          {lists.listed === 0 ? (
            loaded ? (
              <p className="px-2 py-1.5 text-xs text-muted">
                {roster.length === 0 ? "No bots yet. Create your first one." : "No matches."}
              </p>
            ) : (
              <p role="status" className="px-2 py-1.5 text-xs text-muted">
                Loading…
              </p>
            )
          ) : (
            lists.loose.length === 0 &&
            q === "" && <p className="px-2 py-1.5 text-xs text-muted">Drop a bot here to take it out of its kesta.</p>
          )}
        </LooseBots>

        {hiddenCount > 0 && (
          <button
            type="button"
            onClick={() => setShowHidden((v) => !v)}
            className="mt-2 w-full rounded-lg px-2 py-1.5 text-left text-xs text-muted hover:bg-hover hover:text-fg"
          >
            {showHidden ? "Hide hidden bots" : `Show hidden bots (${hiddenCount})`}
          </button>
        )}
      </nav>

      <footer className="border-t border-line">
        <UpdateToast />
        <ConnectionStatus />
        <AccountMenu />
      </footer>

      {menu && (
        <BotContextMenu bot={menu.bot} x={menu.x} y={menu.y} onClose={() => setMenu(null)} onSettings={onSettings} />
      )}
    </aside>
  );
}

function SectionHeader({ title, add, onAdd }: { title: string; add: string; onAdd(): void }) {
  return (
    <div className="mt-4 mb-1 flex items-center justify-between px-2">
      <h2 className="text-[11px] font-semibold tracking-wider text-muted uppercase">{title}</h2>
      <button
        type="button"
        aria-label={add}
        title={add}
        onClick={onAdd}
        className="grid size-5 place-items-center rounded text-muted opacity-60 hover:bg-hover hover:opacity-100"
      >
        <Plus aria-hidden="true" className="size-3.5" />
      </button>
    </div>
  );
}

function EmptyRow({ onClick, children }: { onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="w-full rounded-lg px-2 py-1.5 text-left text-xs text-muted hover:bg-hover hover:text-fg"
    >
      {children}
    </button>
  );
}

/** The "Bots" area: the bots of no kesta, and a drop target that takes a bot out of its kesta. */
function LooseBots({ onAdd, children }: { onAdd(): void; children: ReactNode }) {
  const { over, handlers } = useBotDrop(null);
  return (
    <div data-kesta="" {...handlers} className={`rounded-lg pb-1 transition-colors ${over ? DROP_HIGHLIGHT : ""}`}>
      <SectionHeader title="Bots" add="New bot" onAdd={onAdd} />
      <div className="flex flex-col gap-0.5">{children}</div>
    </div>
  );
}

function MissionMark({ mission }: { mission: Mission }) {
  const label = MISSION_STATUS_LABEL[mission.status] ?? mission.status;
  if (mission.status === "achieved") return <CircleCheck role="img" aria-label={label} className="size-4 shrink-0 text-ok" />;
  return (
    <span
      role="img"
      aria-label={label}
      className={`size-2.5 shrink-0 rounded-full ${mission.status === "active" ? "bg-accent" : "bg-muted/50"}`}
    />
  );
}

function MissionsSection({ pathname, onNew }: { pathname: string; onNew(): void }) {
  const missions = useRecords("missions");
  const tasks = useRecords("tasks");
  const list = useMemo(() => Object.values(missions).sort((a, b) => a.createdAt - b.createdAt), [missions]);
  const running = useMemo(() => {
    const count: Record<string, number> = Object.create(null);
    for (const t of Object.values(tasks)) if (t.status === "in_progress") count[t.missionId] = (count[t.missionId] ?? 0) + 1;
    return count;
  }, [tasks]);
  const openId = pathname.startsWith("/missions/") ? decodeSegment(pathname.slice(10)) : null;
  const loaded = useApp((s) => s.hydrated);

  return (
    <section aria-label="Missions" className="pt-1">
      <div className="mb-1.5 flex items-center gap-2 px-2">
        <Target aria-hidden="true" className="size-4 text-accent" />
        <h2 className="flex-1 text-[15px] font-semibold text-fg">Missions</h2>
        <button type="button" aria-label="New mission" title="New mission" onClick={onNew} className="icon-btn size-7">
          <Plus aria-hidden="true" className="size-4" />
        </button>
      </div>
      {list.length === 0 ? (
        loaded && (
          <button
            type="button"
            onClick={onNew}
            className="flex w-full flex-col gap-0.5 rounded-lg border border-dashed border-line-strong px-3 py-2.5 text-left hover:bg-hover"
          >
            <span className="text-sm font-medium text-fg">Start a mission</span>
            <span className="text-xs text-muted">Give a kesta a goal and let the Commander run it.</span>
          </button>
        )
      ) : (
        <div className="flex flex-col gap-1">
          {list.map((m) => {
            const progress = m.progress ?? 0;
            const n = running[m.id] ?? 0;
            return (
              <Link
                key={m.id}
                to="/missions/$missionId"
                params={{ missionId: m.id }}
                search={{ tab: "board" }}
                className={`flex flex-col gap-1.5 rounded-lg px-2.5 py-2 ${m.id === openId ? "row-active" : "bg-panel-2/50 hover:bg-hover"}`}
              >
                <span className="flex items-center gap-2">
                  <span title={m.name} className="min-w-0 flex-1 truncate text-[15px] font-semibold text-fg">
                    {m.name}
                  </span>
                  <MissionMark mission={m} />
                </span>
                <span className="flex items-center gap-2 text-[11px] text-muted">
                  <span className="h-1 flex-1 overflow-hidden rounded-full bg-line">
                    <span
                      className="block h-full rounded-full bg-accent transition-[width] duration-300 ease-out"
                      style={{ width: `${Math.max(0, Math.min(100, progress))}%` }}
                    />
                  </span>
                  <span className="tabular-nums">
                    {m.progress === null ? (MISSION_STATUS_LABEL[m.status] ?? m.status) : `${m.progress}%`}
                  </span>
                  {n > 0 && <span className="rounded-full bg-accent/15 px-1.5 text-accent">{n} running</span>}
                </span>
              </Link>
            );
          })}
        </div>
      )}
    </section>
  );
}

function Links({ pathname }: { pathname: string }) {
  const routines = useRecords("routines");
  const enabled = useMemo(() => Object.values(routines).filter((r) => r.enabled).length, [routines]);
  const look = (path: string) =>
    `flex items-center rounded-lg px-2 py-1.5 text-[13px] ${pathname === path ? "row-active" : "text-fg/85 hover:bg-hover"}`;
  return (
    <div className="mt-3 flex flex-col gap-0.5 border-t border-line pt-3">
      <Link to="/routines" className={look("/routines")}>
        <span className="flex-1">Routines</span>
        {enabled > 0 && <span className="rounded-full bg-hover px-1.5 text-[11px] text-muted tabular-nums">{enabled}</span>}
      </Link>
      <Link to="/templates" className={look("/templates")}>
        Kesta templates
      </Link>
    </div>
  );
}
