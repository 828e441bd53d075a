// The one host of the overlays (state/overlays.ts): mounted once by the
// frame, it shows every open overlay by its name from the table below, in
// the order they opened. Each is closed through `closeOverlay`, gives the
// focus back to its opener itself (`Modal`), and fails alone.
import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { closeOverlay, useOpenOverlays, useOverlay, type OverlayName, type Overlays } from "../../state/overlays";
import { useApp } from "../../state/useApp";
import { AreaBoundary } from "../ui/AreaBoundary";
import { ChannelDialog } from "../dialogs/ChannelDialog";
import { NewBotDialog } from "../dialogs/NewBotDialog";
import { NewMissionDialog } from "../missions/NewMissionDialog";
import { AppsPanel } from "../skills/AppsPanel";
import { TeamDialog } from "../teams/TeamDialog";

// The settings modal's code loads when it is first opened, not with the page.
const SettingsModal = lazy(() => import("../settings/SettingsModal").then((m) => ({ default: m.SettingsModal })));

interface HostedProps<K extends OverlayName> {
  args: Overlays[K];
  onClose(): void;
}

interface Entry<K extends OverlayName> {
  view: ComponentType<HostedProps<K>>;
  /** Arguments of another key start the overlay afresh; of the same key, they reach the one shown. */
  key?(args: Overlays[K]): string;
}

/** The overlay of a channel that is gone closes. */
function ChannelOverlay({ args, onClose }: HostedProps<"channel">) {
  const channel = useApp((s) => (args.channelId === undefined ? undefined : s.channels[args.channelId]));
  const gone = args.channelId !== undefined && !channel;
  useEffect(() => {
    if (gone) onClose();
  }, [gone, onClose]);
  return gone ? null : <ChannelDialog channel={channel} onClose={onClose} />;
}

/**
 * What shows each overlay; null for a placed panel, which the view it sits
 * in shows (the bot settings, in the chat view).
 */
const OVERLAYS: { [K in OverlayName]: Entry<K> | null } = {
  settings: {
    view: ({ args, onClose }) => (
      <Suspense fallback={null}>
        <SettingsModal initialTab={args.tab ?? "general"} onClose={onClose} />
      </Suspense>
    ),
    key: (args) => args.tab ?? "general",
  },
  apps: { view: ({ onClose }) => <AppsPanel onClose={onClose} /> },
  team: { view: ({ args, onClose }) => <TeamDialog mode={args} onClose={onClose} />, key: (args) => args.kind },
  newBot: { view: ({ onClose }) => <NewBotDialog onClose={onClose} /> },
  channel: { view: ChannelOverlay, key: (args) => args.channelId ?? "" },
  newMission: { view: ({ onClose }) => <NewMissionDialog onClose={onClose} /> },
  botSettings: null,
};

const closers = Object.fromEntries(
  (Object.keys(OVERLAYS) as OverlayName[]).map((name) => [name, () => closeOverlay(name)]),
) as Record<OverlayName, () => void>;

function Hosted<K extends OverlayName>({ name }: { name: K }) {
  const open = useOverlay(name);
  const entry = OVERLAYS[name] as Entry<K> | null;
  if (!open || !entry) return null;
  const View = entry.view;
  const key = entry.key?.(open.args) ?? name;
  // A dialog that fails to render is contained to itself, as a view's area is.
  return (
    <AreaBoundary area={name} resetKeys={[open.opening, key]}>
      <View key={key} args={open.args} onClose={closers[name]} />
    </AreaBoundary>
  );
}

export function OverlayHost() {
  const names = useOpenOverlays();
  return (
    <>
      {names.map((name) => (
        <Hosted key={name} name={name} />
      ))}
    </>
  );
}
