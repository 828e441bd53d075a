// The places in the chat view that other areas fill. Each is a stand-in until
// its module lands: replace the stand-in with the module's export (or, for
// the two pieces loaded on first use, the lazy import shown beside it). The
// props are the ones the chat view passes.
import { lazy, type ComponentType } from "react";
import type { Bot, Card, Channel, Message } from "@tolvane/wire";
import { CardView as CardsView } from "../cards/CardView";
import { BotSettingsDialog as BotSettings } from "../bot-settings/BotSettingsDialog";
import { ChannelDialog as ChannelDialogView } from "../dialogs/ChannelDialog";

export interface CardViewProps {
  message: Message;
  card: Card;
}

/** The card views. */
export const CardView: ComponentType<CardViewProps> = CardsView;

export interface ChannelDialogProps {
  /** Edit mode when given, create mode otherwise. */
  channel?: Channel;
  onClose(): void;
}

/** The channel dialog. */
export const ChannelDialog: ComponentType<ChannelDialogProps> = ChannelDialogView;

/** The bot settings panel; the chat view makes one per bot. */
export const BotSettingsDialog: ComponentType<{ bot: Bot }> = BotSettings;

export interface CallOverlayProps {
  bot: Bot;
  threadId: string;
  onClose(): void;
}

export interface ComputerPanelProps {
  bot: Bot;
  onClose(): void;
}

/** The call overlay, loaded on first use. */
export const CallOverlay = lazy<ComponentType<CallOverlayProps>>(() => import("../calls/CallOverlay"));

/** The computer panel, loaded on first use. */
export const ComputerPanel = lazy<ComponentType<ComputerPanelProps>>(() => import("../calls/ComputerPanel"));
