// The places in the chat view that other areas fill. Each is a stand-in until
// its module lands: replace the stand-in with the module's export (or, for
// the two pieces loaded on first use, the lazy import shown beside it). The
// props are the ones the chat view passes.
import { lazy, type ComponentType } from "react";
import { AreaBoundary } from "../ui/AreaBoundary";
import type { Bot, Card, Channel, Message } from "@tolvane/wire";
import { CardView as CardsView } from "../cards/CardView";
import { BotSettingsDialog as BotSettings } from "../bot-settings/BotSettingsDialog";
import { ChannelDialog as ChannelDialogView } from "../dialogs/ChannelDialog";

export interface CardViewProps {
  message: Message;
  card: Card;
}

/** The card views; a card that fails to render shows the failure line in its place. */
export function CardView(props: CardViewProps) {
  return (
    <AreaBoundary area="card" resetKeys={[props.message, props.card]}>
      <CardsView {...props} />
    </AreaBoundary>
  );
}

export interface ChannelDialogProps {
  /** Edit mode when given, create mode otherwise. */
  channel?: Channel;
  onClose(): void;
}

/** The channel dialog. */
export const ChannelDialog: ComponentType<ChannelDialogProps> = ChannelDialogView;

/** The bot settings panel; the chat view makes one per bot. */
export function BotSettingsDialog({ bot }: { bot: Bot }) {
  return (
    <AreaBoundary area="bot settings" resetKeys={[bot]}>
      <BotSettings bot={bot} />
    </AreaBoundary>
  );
}

export interface CallOverlayProps {
  bot: Bot;
  threadId: string;
  onClose(): void;
}

export interface ComputerPanelProps {
  bot: Bot;
  onClose(): void;
}

const CallOverlayView = lazy<ComponentType<CallOverlayProps>>(() => import("../calls/CallOverlay"));
const ComputerPanelView = lazy<ComponentType<ComputerPanelProps>>(() => import("../calls/ComputerPanel"));

/** The call overlay, loaded on first use. */
export function CallOverlay(props: CallOverlayProps) {
  return (
    <AreaBoundary area="call" resetKeys={[props.bot, props.threadId]}>
      <CallOverlayView {...props} />
    </AreaBoundary>
  );
}

/** The computer panel, loaded on first use. */
export function ComputerPanel(props: ComputerPanelProps) {
  return (
    <AreaBoundary area="computer" resetKeys={[props.bot]}>
      <ComputerPanelView {...props} />
    </AreaBoundary>
  );
}
