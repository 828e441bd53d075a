// The application settings: a modal dialog with a column of tabs and the
// current tab's content beside it. The content of a tab is made afresh each
// time it is shown, so it loads its data again.
import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import type { SettingsTab } from "../../state/overlays";
import { TABS } from "./store";
import { DevicesTab } from "../auth/DevicesTab";
import { PluginsLibrary } from "../plugins";
import { SkillsLibrary } from "../skills";
import { CommandsTab } from "./CommandsTab";
import { ComputersTab } from "./ComputersTab";
import { EnginesTab } from "./EnginesTab";
import { GeneralTab } from "./GeneralTab";
import { KeysTab } from "./KeysTab";
import { AreaBoundary } from "../ui/AreaBoundary";
import { UsageTab } from "./UsageTab";
import { Modal } from "../ui";

export interface SettingsModalProps {
  onClose: () => void;
  initialTab?: SettingsTab;
}

function Content({ tab, onTab }: { tab: SettingsTab; onTab: (tab: SettingsTab) => void }) {
  switch (tab) {
    case "general":
      return <GeneralTab />;
    case "engines":
      return <EnginesTab />;
    case "keys":
      return <KeysTab />;
    case "computers":
      return <ComputersTab onTab={onTab} />;
    case "devices":
      return <DevicesTab />;
    case "skills":
      return <SkillsLibrary />;
    case "plugins":
      return <PluginsLibrary />;
    case "usage":
      return <UsageTab />;
    case "commands":
      return <CommandsTab />;
  }
}

export function SettingsModal({ onClose, initialTab = "general" }: SettingsModalProps) {
  // Tab clicks stay inside the modal: the store keeps the tab it was opened on.
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const currentButton = useRef<HTMLButtonElement>(null);

  // In the narrow strip the current tab may sit out of view (opened on it, or
  // switched to from a tab's own link): bring it in. The dialog gives it the
  // focus when it opens.
  useEffect(() => {
    currentButton.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [tab]);

  return (
    <Modal
      kind="settings"
      onClose={onClose}
      aria-label="Settings"
      className="m-auto flex h-[min(40rem,90vh)] w-[min(52rem,calc(100vw-2rem))] max-w-none flex-col rounded-2xl p-0 text-fg surface-float sm:flex-row"
    >
      {/* Below the small breakpoint the tabs are a strip across the top that ends left of the close button. */}
      <nav
        aria-label="Settings sections"
        className="flex shrink-0 gap-1 overflow-x-auto border-b border-line bg-panel p-2 max-sm:mr-12 max-sm:rounded-br-lg max-sm:border-r sm:w-52 sm:flex-col sm:overflow-x-visible sm:overflow-y-auto sm:border-r sm:border-b-0 sm:p-3"
      >
        <span className="hidden px-2 pt-1 pb-2 text-[11px] font-semibold tracking-wider text-muted uppercase sm:block">
          Settings
        </span>
        {TABS.map(({ id, label, icon: Icon }) => {
          const current = id === tab;
          return (
            <button
              key={id}
              type="button"
              ref={current ? currentButton : undefined}
              aria-current={current ? "page" : undefined}
              data-autofocus={current ? "" : undefined}
              onClick={() => setTab(id)}
              className={`flex shrink-0 items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-sm whitespace-nowrap focus-visible:outline-2 focus-visible:outline-accent/60 ${
                current ? "row-active font-medium text-fg" : "text-muted hover:bg-hover hover:text-fg"
              }`}
            >
              <Icon aria-hidden="true" className={`size-4 shrink-0 ${current ? "text-accent" : ""}`} />
              {label}
            </button>
          );
        })}
      </nav>
      <div className="relative min-h-0 min-w-0 flex-1 overflow-y-auto py-5 pr-6 pl-6 sm:pr-12">
        <AreaBoundary area="settings tab" resetKeys={[tab]}>
          <Content key={tab} tab={tab} onTab={setTab} />
        </AreaBoundary>
      </div>
      <button type="button" className="icon-btn absolute top-3 right-3" aria-label="Close" onClick={onClose}>
        <X aria-hidden="true" className="size-4" />
      </button>
    </Modal>
  );
}
