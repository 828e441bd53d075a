import type { Bot } from "@tolvane/wire";
import { initial } from "../../lib/text";

export const SIZES = {
  xs: { box: "size-6", text: "text-[11px]", dot: "size-2.5" },
  sm: { box: "size-8", text: "text-sm", dot: "size-3" },
  md: { box: "size-10", text: "text-base", dot: "size-3" },
  lg: { box: "size-14", text: "text-xl", dot: "size-3" },
} as const;

export type AvatarSize = keyof typeof SIZES;
export type AvatarBot = Pick<Bot, "name" | "color" | "avatarUrl" | "activity">;

/** A bot's round avatar: its picture, or its initial on the bot's colour; a pulsing dot while it works. */
export function BotAvatar({ bot, size = "md" }: { bot: AvatarBot; size?: AvatarSize }) {
  const s = SIZES[size];
  return (
    <span className={`bot-${bot.color} relative inline-flex shrink-0 ${s.box}`}>
      {bot.avatarUrl ? (
        <img src={bot.avatarUrl} alt="" className="size-full rounded-full object-cover ring-1 ring-line/60" />
      ) : (
        <span
          aria-hidden="true"
          className={`grid size-full select-none place-items-center rounded-full bg-(--bot) font-semibold tracking-tight text-black/80 ring-1 ring-black/10 ${s.text}`}
        >
          {initial(bot.name)}
        </span>
      )}
      {bot.activity === "working" && (
        <span
          data-working-dot=""
          className={`absolute -right-0.5 -bottom-0.5 animate-pulse rounded-full bg-ok ring-2 ring-panel ${s.dot}`}
        />
      )}
    </span>
  );
}
