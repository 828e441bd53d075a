// The overlays any view can open: the dialogs and panels that belong to one
// area and are opened from others. A view opens one by its name with its
// arguments (`openOverlay("settings", { tab: "keys" })`) and never holds the
// dialog itself; the host mounted once by the frame (`OverlayHost`) shows
// each open overlay from its table of components, and a placed panel (the
// bot settings, beside its bot's chat) is shown by the view it sits in,
// which reads `useOverlay`. So no area imports another's store or dialog to
// open it.
//
// One overlay of a name is open at a time: opening it again while it is open
// gives it the new arguments (the host starts it afresh only when its key
// changes, such as the settings modal's tab). Focus goes back to the opener
// through the dialog primitive (`Modal`) and the panel focus, as for any
// dialog.
import { useSyncExternalStore } from "react";
import { moduleState } from "../lib/moduleState";

/** The settings modal's tabs, in display order (the modal's table of them gives their labels). */
export const SETTINGS_TABS = ["general", "engines", "keys", "computers", "devices", "skills", "plugins", "usage", "commands"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export function isSettingsTab(id: unknown): id is SettingsTab {
  return typeof id === "string" && (SETTINGS_TABS as readonly string[]).includes(id);
}

/** The bot settings panel's sections, in display order (the panel's table of them gives their labels). */
export const BOT_SETTINGS_SECTIONS = ["identity", "soul", "model", "permissions", "skills", "plugins", "memory", "access", "voice"] as const;
export type BotSettingsSection = (typeof BOT_SETTINGS_SECTIONS)[number];

/** What the Teams dialog does: share a kesta, or import a team (optionally from an address). */
export type TeamMode = { kind: "share"; section: string } | { kind: "import"; url?: string };

/** An overlay opened with nothing. */
type NoArgs = Record<string, never>;

/** Every overlay by name, with what it is opened with. */
export interface Overlays {
  /** The settings modal, on a tab ("general" when none is named). */
  settings: { tab?: SettingsTab };
  /** The connected-apps dialog. */
  apps: NoArgs;
  /** The Teams dialog. */
  team: TeamMode;
  /** The new-bot dialog. */
  newBot: NoArgs;
  /** The channel dialog: a new channel, or the settings of the one named. */
  channel: { channelId?: string };
  /** The new-mission dialog. */
  newMission: NoArgs;
  /** The bot settings panel beside that bot's chat, on a section ("identity" when none is named). */
  botSettings: { botId: string; section?: BotSettingsSection };
}

export type OverlayName = keyof Overlays;

/** An open overlay: its arguments, and which opening it is (a new one each time it opens while closed). */
export interface OpenOverlay<K extends OverlayName> {
  args: Overlays[K];
  opening: number;
}

type Shown = { [K in OverlayName]?: OpenOverlay<K> };

/** The arguments of `openOverlay`: optional where the overlay can open with nothing. */
type ArgsOf<K extends OverlayName> = Record<string, never> extends Overlays[K] ? [args?: Overlays[K]] : [args: Overlays[K]];

const state = moduleState(() => ({
  /** The open overlays by name, replaced (never changed in place) on every change. */
  shown: {} as Shown,
  /** The names in the order they opened: the host shows the latest last. */
  order: [] as OverlayName[],
  openings: 0,
  listeners: new Set<() => void>(),
}));

function changed(): void {
  for (const listener of [...state.listeners]) listener();
}

/** Opens the overlay of that name with these arguments; if it is open, it takes them. */
export function openOverlay<K extends OverlayName>(name: K, ...[args]: ArgsOf<K>): void {
  const held = state.shown[name];
  const opening = held ? held.opening : ++state.openings;
  state.shown = { ...state.shown, [name]: { args: args ?? {}, opening } };
  if (!held) state.order = [...state.order, name];
  changed();
}

/** Closes the overlay of that name, if it is open. */
export function closeOverlay(name: OverlayName): void {
  if (!state.shown[name]) return;
  const { [name]: _closed, ...rest } = state.shown;
  state.shown = rest;
  state.order = state.order.filter((n) => n !== name);
  changed();
}

/** The overlay of that name as it is open now, or null. */
export function overlay<K extends OverlayName>(name: K): OpenOverlay<K> | null {
  return (state.shown[name] as OpenOverlay<K> | undefined) ?? null;
}

/** The names of the open overlays, in the order they opened. */
export function openOverlays(): readonly OverlayName[] {
  return state.order;
}

function subscribe(listener: () => void): () => void {
  state.listeners.add(listener);
  return () => state.listeners.delete(listener);
}

/** The overlay of that name while it is open (null while closed); re-renders as it opens, changes and closes. */
export function useOverlay<K extends OverlayName>(name: K): OpenOverlay<K> | null {
  return useSyncExternalStore(subscribe, () => overlay(name));
}

/** The names of the open overlays, in the order they opened. */
export function useOpenOverlays(): readonly OverlayName[] {
  return useSyncExternalStore(subscribe, openOverlays);
}
