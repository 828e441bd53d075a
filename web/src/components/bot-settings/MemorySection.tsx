// A bot's notes: the topics, the editor of the current one, and the history
// of edits. Topic loads and saves that finish after a later one are dropped.
import { memo, useMemo } from "react";
import { Clock, Plus } from "lucide-react";
import type { Bot, MemoryEdit, MemoryTopic } from "@tolvane/wire";
import { ErrorLine, Name } from "../ui";
import { useMemorySection } from "./useMemorySection";

/** A topic's size in thousands of characters, rounded up to a tenth ("1.3k"); empty for 0. */
export function sizeText(size: number): string {
  return size > 0 ? `${Math.ceil(size / 100) / 10}k` : "";
}

const topicLabel = (topic: string) => (topic === "core" ? "Core" : topic);

const Topics = memo(function Topics({
  topics,
  current,
  onPick,
}: {
  topics: readonly MemoryTopic[];
  current: string;
  onPick: (topic: string) => void;
}) {
  return (
    <ul className="flex gap-1 overflow-x-auto sm:flex-col sm:overflow-visible">
      {topics.map((t) => (
        <li key={t.topic} className="shrink-0">
          <button
            type="button"
            aria-current={t.topic === current ? "true" : undefined}
            onClick={() => onPick(t.topic)}
            className={`flex w-full items-center gap-2 rounded-lg px-2 py-1 text-left text-sm ${
              t.topic === current ? "row-active font-medium text-fg" : "text-muted hover:bg-hover hover:text-fg"
            }`}
          >
            <Name text={topicLabel(t.topic)} className="min-w-0" />
            <span className="ml-auto text-[11px] text-muted tabular-nums">{sizeText(t.size)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
});

const History = memo(function History({ edits, botName }: { edits: readonly MemoryEdit[] | null; botName: string }) {
  return (
    <div className="flex flex-col gap-1.5">
      <span className="flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-muted uppercase">
        <Clock aria-hidden="true" className="size-3.5" />
        History
      </span>
      {edits && edits.length === 0 ? <p className="text-xs text-muted">No changes yet.</p> : null}
      <ul className="flex flex-col gap-1">
        {(edits ?? []).map((e) => (
          <li key={e.id} className="flex flex-wrap items-baseline gap-x-2 text-xs">
            {e.actor === "bot" ? <span className="font-medium text-accent">{botName}</span> : <span className="font-medium text-fg">You</span>}
            <Name text={e.topic === "core" ? "Core notes" : e.topic} className="text-muted" />
            <span className={`tabular-nums ${e.chars >= 0 ? "text-ok" : "text-danger"}`}>
              {e.chars >= 0 ? `+${e.chars} chars` : `${e.chars} chars`}
            </span>
            <span className="ml-auto text-muted">{new Date(e.at).toLocaleString()}</span>
          </li>
        ))}
      </ul>
    </div>
  );
});

export function MemorySection({ bot }: { bot: Bot }) {
  const { topics, topic, editor, changed, error, newTopic, setNewTopic, history, load, addTopic, save, revert, typed } =
    useMemorySection(bot.id);

  // The text goes in through the element, not as a default value: React
  // writes a text area's default value back after every change event, which
  // for a long note would cost more than the keystroke itself.
  const area = useMemo(
    () => (
      <textarea
        key={editor.version}
        ref={(el) => {
          if (el) el.value = editor.text;
        }}
        aria-label={`Notes: ${topic}`}
        className="input min-h-40 resize-y font-mono text-xs"
        onChange={(e) => typed(e.target.value)}
      />
    ),
    [editor, topic, typed],
  );

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-3 sm:flex-row">
        <div className="flex shrink-0 flex-col gap-2 sm:w-32">
          <Topics topics={topics} current={topic} onPick={load} />
          <form
            className="flex items-center gap-1"
            onSubmit={(e) => {
              e.preventDefault();
              addTopic();
            }}
          >
            <input
              className="input min-w-0 flex-1 px-2 py-1 text-xs"
              placeholder="New topic"
              value={newTopic}
              onChange={(e) => setNewTopic(e.target.value)}
            />
            <button type="submit" className="icon-btn" aria-label="Add topic">
              <Plus aria-hidden="true" className="size-4" />
            </button>
          </form>
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <p className="text-xs text-muted">
            {topic === "core"
              ? "Core notes are in every conversation — keep them short. The bot updates these itself; you can edit them too."
              : `Topic “${topic}” — the bot reads it when relevant.`}
          </p>
          {area}
          <ErrorLine error={error} className="text-xs" />
          <div className="flex justify-end gap-2">
            <button type="button" className="btn btn-ghost" disabled={!changed} onClick={revert}>
              Revert
            </button>
            <button type="button" className="btn btn-secondary" disabled={!changed} onClick={save}>
              Save note
            </button>
          </div>
        </div>
      </div>
      <History edits={history} botName={bot.name} />
    </div>
  );
}
