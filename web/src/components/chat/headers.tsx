// The chat view's headers: a bot's and a channel's.
import { useState, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { useShallow } from "zustand/react/shallow";
import { ArrowLeft, Hash, Monitor, Phone, Settings2 } from "lucide-react";
import type { Bot, Channel, ModelSelection } from "@tolvane/wire";
import { api } from "../../lib/api";
import { BOT_ACTIVITY_LABEL } from "../../lib/text";
import { closeOverlay, openOverlay, overlay, useOverlay } from "../../state/overlays";
import { useApp } from "../../state/useApp";
import { BotAvatar, ErrorLine, Name } from "../ui";
import { ModelPicker } from "../ui/ModelPicker";
import { ThreadMenu } from "./ThreadMenu";

// The header is a size container: with little room beside the name the
// thread menu shows only its icon and the model picker and member avatars
// step out (the model stays in the bot settings panel), so the name keeps
// its width.
const HEADER =
  "@container sticky top-0 z-20 flex min-h-14 items-center gap-2 border-b border-line bg-bg/85 px-3 py-2 max-sm:gap-1 max-sm:px-2 backdrop-blur supports-[backdrop-filter]:bg-bg/70";

/** Back to the roster, on screens where the roster and the chat are apart. */
export function BackLink() {
  return (
    <Link to="/" aria-label="Back" className="icon-btn shrink-0 md:hidden">
      <ArrowLeft aria-hidden="true" className="size-4" />
    </Link>
  );
}

function Toggle(props: { label: string; pressed: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.pressed}
      onClick={props.onClick}
      className={`icon-btn shrink-0 ${props.pressed ? "bg-hover text-accent" : ""}`}
    >
      {props.children}
    </button>
  );
}

export function BotHeader(props: {
  bot: Bot;
  threadId: string;
  computerOpen: boolean;
  onToggleComputer(): void;
  onCall(): void;
}) {
  const { bot, threadId } = props;
  const settingsOpen = useOverlay("botSettings")?.args.botId === bot.id;
  const status =
    bot.activity === "waiting-on-you" ? (
      <span className="font-medium text-accent">{BOT_ACTIVITY_LABEL[bot.activity]}</span>
    ) : (
      BOT_ACTIVITY_LABEL[bot.activity] || "AI bot"
    );
  const [modelError, setModelError] = useState<unknown>(null);
  const choose = (model: ModelSelection) => {
    setModelError(null);
    api.patchBot(bot.id, { model }).catch((e: unknown) => setModelError(e));
  };
  return (
    <>
      <header className={HEADER}>
        <BackLink />
        <BotAvatar bot={bot} size="sm" />
        {/* The name keeps its whole width up to 60 % of the header, as far as the
            header's buttons leave room (never under 5rem): the role, the thread
            menu's title and the model picker yield first, the picker down to 5rem
            of its label (it shows from 40rem). The 21rem left beside the name
            hold the back link, the avatar, the three buttons and the thread
            menu's icons with their gaps, and from 40rem 8rem more the picker's
            least width, so nothing is pushed out. */}
        <div className="min-w-auto flex-1">
          <div className="flex min-w-auto items-baseline gap-1.5">
            <Name
              as="h1"
              text={bot.name}
              className="font-semibold [--name-floor:max(5rem,min(60cqw,100cqw-21rem))] sm:[--name-floor:max(5rem,min(60cqw,100cqw-29rem))]"
            />
            {bot.title && (
              // The role gives way first: it shrinks, separator and all, before the name does.
              <span title={bot.title} className="flex min-w-0 flex-1 items-baseline gap-1.5 overflow-hidden contain-inline-size">
                <span className="text-muted">|</span>
                <span className="truncate text-xs text-muted">{bot.title}</span>
              </span>
            )}
          </div>
          <div className="truncate text-xs text-muted contain-inline-size">{status}</div>
        </div>
        <div className="max-w-[40%] min-w-0">
          <ThreadMenu owner={{ kind: "bot", id: bot.id }} activeId={threadId} />
        </div>
        <div className="hidden max-w-48 shrink-[1000] sm:flex">
          <ModelPicker value={bot.model} onChange={choose} align="right" compact />
        </div>
        <button
          type="button"
          className="icon-btn shrink-0"
          aria-label={`Call ${bot.name}`}
          title="Call"
          onClick={props.onCall}
        >
          <Phone aria-hidden="true" className="size-4" />
        </button>
        {bot.computer !== "off" && (
          <Toggle label="Computer" pressed={props.computerOpen} onClick={props.onToggleComputer}>
            <Monitor aria-hidden="true" className="size-4" />
          </Toggle>
        )}
        <Toggle
          label="Bot settings"
          pressed={settingsOpen}
          onClick={() => {
            if (overlay("botSettings")?.args.botId === bot.id) closeOverlay("botSettings");
            else openOverlay("botSettings", { botId: bot.id });
          }}
        >
          <Settings2 aria-hidden="true" className="size-4" />
        </Toggle>
      </header>
      {/* Under the header, not in its row: there the buttons would leave it a letter or two. */}
      {modelError !== null && (
        <div className="border-b border-line bg-bg px-3 py-1.5 max-sm:px-2">
          <ErrorLine error={modelError} lead="Couldn't save the model" className="text-xs" />
        </div>
      )}
    </>
  );
}

/** A channel's status: who is working, else its description, else its member count. */
export function channelStatus(channel: Channel, members: readonly Bot[]): string {
  const working = members.filter((b) => b.activity === "working").map((b) => b.name);
  if (working.length === 1) return `${working[0]} is working…`;
  if (working.length > 1) return `${working.join(", ")} are working…`;
  if (channel.description !== "") return channel.description;
  return members.length === 1 ? "1 member" : `${members.length} members`;
}

export function ChannelHeader({ channel, threadId }: { channel: Channel; threadId: string }) {
  const members = useApp(
    useShallow((s) => channel.members.filter((id) => Object.hasOwn(s.bots, id)).map((id) => s.bots[id]!)),
  );
  const status = channelStatus(channel, members);
  return (
    <header className={HEADER}>
      <BackLink />
      <span className="grid size-8 shrink-0 place-items-center rounded-lg bg-hover text-muted">
        <Hash aria-hidden="true" className="size-4" />
      </span>
      <div className="min-w-auto flex-1">
        <Name as="h1" text={channel.name} className="grid font-semibold" />
        <div title={status} className="truncate text-xs text-muted contain-inline-size">
          {status}
        </div>
      </div>
      <div className="hidden shrink-0 -space-x-1.5 @xl:flex">
        {members.slice(0, 5).map((b) => (
          <BotAvatar key={b.id} bot={b} size="xs" />
        ))}
      </div>
      <div className="max-w-[40%] min-w-0 shrink-0">
        <ThreadMenu owner={{ kind: "channel", id: channel.id }} activeId={threadId} />
      </div>
      <button
        type="button"
        className="icon-btn shrink-0"
        aria-label="Channel settings"
        title="Channel settings"
        onClick={() => openOverlay("channel", { channelId: channel.id })}
      >
        <Settings2 aria-hidden="true" className="size-4" />
      </button>
    </header>
  );
}
