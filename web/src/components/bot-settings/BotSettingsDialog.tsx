// Every setting of one bot, beside its chat. The profile is a draft that
// Save sends in one request; skills, plugins and notes are written at once.
import { useRef, useState, type ReactNode } from "react";
import { ChevronDown, Trash2, X } from "lucide-react";
import type { Bot } from "@tolvane/wire";
import { closeOverlay, openOverlay, overlay, type SettingsTab } from "../../state/overlays";
import { SECTIONS, type SectionId } from "./store";
import { PluginsSection } from "../plugins";
import { busyButton, ErrorLine, Field, PermissionsSection, useFocusSuccessor, usePanelFocus } from "../ui";
import { AccessSection } from "./AccessSection";
import { IdentitySection } from "./IdentitySection";
import { MemorySection } from "./MemorySection";
import { ModelSection } from "./ModelSection";
import { sectionMatches } from "./sections";
import { SkillsSection } from "./SkillsSection";
import { useBotDraft } from "./useBotDraft";
import { VoiceSection } from "./VoiceSection";

export function BotSettingsDialog({ bot }: { bot: Bot }) {
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState<SectionId>(() => overlay("botSettings")?.args.section ?? "identity");
  const { draft, busy, error, saved, dirty, change, save, cancel, remove } = useBotDraft(bot);
  const panel = useRef<HTMLElement>(null);
  usePanelFocus(panel, true);
  // Save and Cancel turn disabled once the bot matches the draft (a save
  // done, the draft put back): the focus then goes to the panel's search,
  // not back along the footer to "Delete bot".
  const actions = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  useFocusSuccessor(actions, { successor: () => searchField.current });
  const [confirming, setConfirming] = useState(false);

  const close = () => closeOverlay("botSettings");
  const openSettings = (tab: SettingsTab) => {
    close();
    openOverlay("settings", { tab });
  };

  const body = (id: SectionId): ReactNode => {
    switch (id) {
      case "identity":
        return <IdentitySection botId={bot.id} draft={draft} change={change} />;
      case "soul":
        return (
          <Field label="Personality & instructions">
            <textarea
              rows={8}
              className="input resize-y"
              value={draft.soul}
              onChange={(e) => change({ soul: e.target.value })}
            />
          </Field>
        );
      case "model":
        return <ModelSection draft={draft} change={change} />;
      case "permissions":
        return <PermissionsSection value={draft.approvalMode} onChange={(approvalMode) => change({ approvalMode })} />;
      case "skills":
        return <SkillsSection bot={bot} onManage={() => openSettings("skills")} />;
      case "plugins":
        return <PluginsSection bot={bot} onManage={() => openSettings("plugins")} />;
      case "memory":
        return <MemorySection bot={bot} />;
      case "access":
        return <AccessSection botId={bot.id} draft={draft} change={change} openSettings={openSettings} />;
      case "voice":
        return <VoiceSection draft={draft} change={change} storedName={bot.name} />;
    }
  };

  const shown = SECTIONS.filter((s) => sectionMatches(s, search));
  const titleId = `bot-settings-${bot.id}`;

  return (
    <section
      ref={panel}
      role="dialog"
      aria-labelledby={titleId}
      className="absolute inset-0 z-20 flex flex-col border-l border-line bg-panel shadow-2xl lg:static lg:w-[min(420px,42vw)] lg:shrink-0 lg:shadow-none"
    >
      <header className="flex items-center gap-2 border-b border-line px-4 py-3">
        <h2 id={titleId} title={bot.name} className="min-w-0 flex-1 truncate text-base font-semibold text-fg">
          {bot.name}
        </h2>
        <button type="button" className="icon-btn" aria-label="Close" onClick={close}>
          <X aria-hidden="true" className="size-4" />
        </button>
      </header>
      <div className="border-b border-line px-4 py-2">
        <input
          ref={searchField}
          type="search"
          className="input w-full"
          placeholder="Search"
          aria-label="Search settings"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {shown.length === 0 ? (
          <p className="px-4 py-6 text-sm text-muted">Nothing matches “{search.trim()}”</p>
        ) : null}
        {SECTIONS.map((s) => {
          const visible = shown.includes(s);
          const expanded = open === s.id;
          const Icon = s.icon;
          // The notes editor stays mounted while closed, so an unsaved note survives.
          if (!visible && s.id !== "memory") return null;
          return (
            <div key={s.id} hidden={!visible} className="border-b border-line">
              <button
                type="button"
                aria-expanded={expanded}
                onClick={() => setOpen(s.id)}
                className="flex w-full items-center gap-2.5 px-4 py-3 text-left text-sm font-medium text-fg hover:bg-hover"
              >
                <Icon aria-hidden="true" className="size-4 text-muted" />
                {s.label}
                <ChevronDown aria-hidden="true" className={`ml-auto size-4 text-muted transition-transform ${expanded ? "rotate-180" : ""}`} />
              </button>
              {s.id === "memory" ? (
                <div hidden={!expanded} className="px-4 pb-4">
                  {body("memory")}
                </div>
              ) : expanded ? (
                <div className="px-4 pb-4">{body(s.id)}</div>
              ) : null}
            </div>
          );
        })}
        {error && <ErrorLine {...error} className="px-4 py-3 text-sm" />}
      </div>
      <footer className="flex flex-wrap items-center gap-2 border-t border-line px-4 py-3">
        {confirming ? (
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-sm text-fg">Delete {bot.name} and all its chats?</span>
            <button type="button" className="btn btn-danger" {...busyButton(busy)} onClick={remove}>
              Delete
            </button>
            <button type="button" className="btn btn-ghost" onClick={() => setConfirming(false)}>
              Keep
            </button>
          </div>
        ) : (
          <button type="button" className="btn btn-ghost text-danger" onClick={() => setConfirming(true)}>
            <Trash2 aria-hidden="true" className="size-4" />
            Delete bot
          </button>
        )}
        <div ref={actions} className="ml-auto flex items-center gap-2">
          {saved ? <span className="text-sm text-ok">Saved</span> : null}
          <button type="button" className="btn btn-ghost" disabled={!dirty} onClick={cancel}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" {...busyButton(busy, !dirty)} onClick={save}>
            Save
          </button>
        </div>
      </footer>
    </section>
  );
}
