// One stored message of a conversation: a bubble, a tool chip, a system note,
// a mission-control note or a card, chosen by the message's card and kind.
import { memo, useLayoutEffect, useRef, useState } from "react";
import { Check, ChevronRight, CircleDashed, Monitor, Square, Terminal, Volume2, Wrench, X } from "lucide-react";
import type { Bot, Message, ToolCall } from "@tolvane/wire";
import { apiUrl, isOwnApiPath } from "../../lib/api";
import { decodeSegment } from "../../lib/segments";
import { speakNow, stopSpeaking, useSpeech } from "../../lib/speech";
import { isComputerTool, toolLabel } from "../../lib/tools";
import { useApp } from "../../state/useApp";
import { CardView } from "../cards/CardView";
import { BotAvatar, Name, PlainBody, RichText } from "../ui";
import { SystemNote } from "../cards/SystemNote";
import { useThreadView } from "./ThreadView";

/** The bot whose name and avatar a message shows, or null. */
export function useSender(message: Pick<Message, "botId">): Bot | null {
  const view = useThreadView();
  const bot = useApp((s) => (message.botId ? s.bots[message.botId] : undefined));
  if (!bot) return null;
  return view.kind === "channel" || bot.id !== view.ownerId ? bot : null;
}

function MessageItemView({ message }: { message: Message }) {
  let body;
  if (message.card?.type === "mission.prompt") body = <MissionPromptNote message={message} />;
  else if (message.kind === "activity") body = <ToolChip message={message} />;
  else if (message.kind === "card")
    body = message.card ? <CardView message={message} card={message.card} /> : <SystemNote message={message} />;
  else if (message.kind === "system") body = <SystemNote message={message} />;
  else body = <Bubble message={message} />;
  return (
    <div className="msg-row group" data-message-id={message.id}>
      {body}
    </div>
  );
}

/** A stored message; drawn again only when its record is replaced. */
export const MessageItem = memo(MessageItemView);

export function Bubble({ message }: { message: Message }) {
  const mine = message.role === "user" && !message.botId;
  const sender = useSender(message);
  const images = message.attachments.filter((a) => a.kind === "image");
  const readable = message.role === "bot" && message.text.trim() !== "";
  if (mine) {
    return (
      <div className="flex justify-end">
        <div className="max-w-[85%] rounded-2xl rounded-br-md bg-bubble-user px-3.5 py-2 text-[15px] leading-relaxed text-bubble-user-fg">
          <Attachments images={images} />
          {message.text !== "" && <PlainBody text={message.text} />}
        </div>
      </div>
    );
  }
  return (
    <div className="flex items-end gap-2">
      {sender && <BotAvatar bot={sender} size="xs" />}
      <div className="max-w-[85%] min-w-0 rounded-2xl rounded-bl-md border border-line bg-bubble-bot px-3.5 py-2 text-[15px] leading-relaxed">
        {sender && <SenderName bot={sender} />}
        <Attachments images={images} />
        {message.text !== "" && <RichText text={message.text} id={message.id} />}
      </div>
      {readable && <SpeakButton messageId={message.id} />}
    </div>
  );
}

export function SenderName({ bot }: { bot: Bot }) {
  return <Name as="div" text={bot.name} className={`bot-${bot.color} mb-0.5 grid text-xs font-semibold text-(--bot)`} />;
}

function Attachments({ images }: { images: Message["attachments"] }) {
  if (images.length === 0) return null;
  return (
    <div className="mb-1.5 flex flex-col gap-1.5">
      {images.map((a, i) => {
        // Only the server's own files are fetched; any other address shows as its file name.
        if (!isOwnApiPath(a.url))
          return (
            <span key={`${a.url}:${i}`} data-attachment="not-loaded" className="text-sm wrap-anywhere text-muted">
              {attachmentName(a)}
            </span>
          );
        const url = apiUrl(a.url);
        return (
          <a key={`${a.url}:${i}`} href={url} target="_blank" rel="noopener noreferrer">
            <img
              src={url}
              alt={a.name ?? ""}
              loading="lazy"
              crossOrigin="use-credentials"
              className="max-h-[320px] max-w-full rounded-lg"
            />
          </a>
        );
      })}
    </div>
  );
}

/** An attachment's name, else the last segment of its address. */
function attachmentName(a: Message["attachments"][number]): string {
  if (a.name) return a.name;
  const path = a.url.split(/[?#]/)[0] ?? "";
  return decodeSegment(path.split("/").filter((p) => p !== "").pop() ?? "") || "attachment";
}

export function SpeakButton({ messageId }: { messageId: string }) {
  const reading = useSpeech((s) => s.speaking === messageId);
  if (reading) {
    return (
      <button
        type="button"
        className="icon-btn size-7 shrink-0 text-accent hover:text-accent"
        aria-label="Stop reading"
        title="Stop"
        onClick={() => stopSpeaking()}
      >
        <Square aria-hidden="true" className="size-3.5 fill-current" />
      </button>
    );
  }
  return (
    <button
      type="button"
      className="icon-btn hover-reveal size-7 shrink-0 max-md:opacity-60"
      aria-label="Read aloud"
      title="Read aloud"
      onClick={() => void speakNow({ messageId })}
    >
      <Volume2 aria-hidden="true" className="size-4" />
    </button>
  );
}

function ToolIcon({ tool }: { tool: ToolCall }) {
  const cls = "size-3.5 shrink-0 text-muted";
  if (tool.name === "shell" || tool.name === "Bash") return <Terminal aria-hidden="true" className={cls} />;
  if (isComputerTool(tool.name)) return <Monitor aria-hidden="true" className={cls} />;
  return <Wrench aria-hidden="true" className={cls} />;
}

function ToolStatus({ ok }: { ok: boolean | undefined }) {
  if (ok === undefined) return <CircleDashed aria-label="Running" className="size-3.5 shrink-0 animate-spin text-muted" />;
  if (ok) return <Check aria-label="Done" className="size-3.5 shrink-0 text-ok" />;
  return <X aria-label="Failed" className="size-3.5 shrink-0 text-danger" />;
}

function Detail({ title, text }: { title: string; text: string }) {
  return (
    <section>
      <h4 className="mb-1 text-[10px] font-semibold tracking-wider text-muted uppercase">{title}</h4>
      <pre className="max-h-64 overflow-auto rounded-md bg-panel p-2 font-mono text-xs whitespace-pre-wrap wrap-anywhere">
        {text}
      </pre>
    </section>
  );
}

/** A tool call the bot made, as a pill that opens onto its input and output. */
export function ToolChip({ message }: { message: Message }) {
  const [open, setOpen] = useState(false);
  const tool = message.tool;
  if (!tool) return null;
  const { label, builtin } = toolLabel(tool.name);
  const hasDetail = tool.input !== undefined || tool.output !== undefined;
  const text = builtin ? label : (tool.summary ?? label);
  return (
    <div className="max-w-[85%]">
      <button
        type="button"
        aria-expanded={hasDetail ? open : undefined}
        onClick={() => hasDetail && setOpen((o) => !o)}
        className="inline-flex max-w-full items-center gap-1.5 rounded-full border border-line bg-panel px-2.5 py-1 text-[13px] hover:bg-hover"
      >
        <ToolStatus ok={tool.ok} />
        <ToolIcon tool={tool} />
        <span title={text} className={`truncate ${builtin ? "" : "font-mono text-[12.5px]"}`}>
          {text}
        </span>
        {hasDetail && (
          <ChevronRight
            aria-hidden="true"
            className={`size-3.5 shrink-0 text-muted transition-transform ${open ? "rotate-90" : ""}`}
          />
        )}
      </button>
      {open && hasDetail && (
        <div className="mt-1.5 flex flex-col gap-2 rounded-lg border border-line bg-bubble-bot p-2">
          {tool.input !== undefined && <Detail title="Input" text={tool.input} />}
          {tool.output !== undefined && <Detail title="Output" text={tool.output} />}
        </div>
      )}
    </div>
  );
}

/** A note of the mission system (a kickoff, a review notice, an evaluation prompt), clamped to three lines. */
export function MissionPromptNote({ message }: { message: Message }) {
  const body = useRef<HTMLDivElement>(null);
  const [clamped, setClamped] = useState(false);
  const [expanded, setExpanded] = useState(false);

  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    const measure = () => setClamped(el.scrollHeight - el.clientHeight > 1);
    measure();
    // The Markdown arrives after the plain text: measure again when it does.
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    for (const child of Array.from(el.children)) observer.observe(child);
    return () => observer.disconnect();
  }, [message.text, expanded]);

  return (
    <div className="mx-auto max-w-[85%] rounded-lg border border-line bg-panel px-3 py-2">
      <div className="mb-1 text-[10px] tracking-wider text-muted uppercase">Mission control</div>
      <div ref={body} className={`text-[13px] text-muted ${expanded ? "" : "line-clamp-3"}`}>
        <RichText text={message.text} />
      </div>
      {(clamped || expanded) && (
        <button
          type="button"
          className="mt-1 text-xs text-accent hover:underline"
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? "Show less" : "Show more"}
        </button>
      )}
    </div>
  );
}
