// A bot's notes, their state and actions: the topics, the current topic's
// text (held in refs while it is typed), loading a topic, adding one, saving
// and reverting, and the history of edits. Topic loads and saves that finish
// after a later one are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { topicNameProblem, type MemoryEdit, type MemoryTopic } from "@tolvane/wire";
import { api } from "../../lib/api";

/** A typed topic name as it is used: trimmed, lower case, white space runs made one "-". */
export const topicName = (typed: string) => typed.trim().toLowerCase().replace(/\s+/g, "-");

const isTopic = (t: unknown): t is MemoryTopic => {
  const x = t as MemoryTopic | null;
  return typeof x === "object" && x !== null && typeof x.topic === "string" && typeof x.size === "number";
};
const isEdit = (e: unknown): e is MemoryEdit => {
  const x = e as MemoryEdit | null;
  return typeof x === "object" && x !== null && typeof x.id === "string" && typeof x.chars === "number" && typeof x.at === "number";
};
const topicsOf = (v: unknown) => (Array.isArray(v) ? v.filter(isTopic) : []);

export function useMemorySection(botId: string) {
  const [topics, setTopics] = useState<MemoryTopic[]>([]);
  const [topic, setTopic] = useState("core");
  // The editor is an uncontrolled text area, so that a keystroke in a long
  // note costs no re-render: `text` and `saved` are read from refs, and a
  // text put in from outside (a load, Revert, a save's answer) mounts a fresh
  // text area holding it.
  const [editor, setEditor] = useState({ text: "", version: 0 });
  const [changed, setChanged] = useState(false);
  const text = useRef("");
  const saved = useRef("");
  const [error, setError] = useState<unknown>(null);
  const [newTopic, setNewTopic] = useState("");
  const [history, setHistory] = useState<MemoryEdit[] | null>(null);
  // Each topic load or save takes a number; only the latest one's answer is shown.
  const latest = useRef(0);
  const putText = useCallback((content: string) => {
    text.current = content;
    setEditor((e) => ({ text: content, version: e.version + 1 }));
    setChanged(content !== saved.current);
  }, []);

  const loadHistory = useCallback(() => {
    api.notesHistory(botId).then(
      (answer) => setHistory(Array.isArray(answer.edits) ? answer.edits.filter(isEdit) : []),
      () => setHistory([]),
    );
  }, [botId]);

  const load = useCallback(
    (name: string) => {
      const problem = topicNameProblem(name);
      if (problem) {
        setError(problem);
        return;
      }
      const n = ++latest.current;
      Promise.all([api.notes(botId), api.notesTopic(botId, name)]).then(
        ([overview, one]) => {
          if (n !== latest.current) return;
          const content = typeof one.content === "string" ? one.content : "";
          setTopics(topicsOf(overview.topics));
          setTopic(name);
          saved.current = content;
          putText(content);
          setError(null);
        },
        () => {},
      );
    },
    [botId, putText],
  );

  useEffect(() => {
    load("core");
    loadHistory();
  }, [load, loadHistory]);

  const addTopic = () => {
    const name = topicName(newTopic);
    if (!name) return;
    const problem = topicNameProblem(name);
    if (problem) {
      setError(problem);
      return;
    }
    latest.current++;
    setTopic(name);
    saved.current = "";
    putText("");
    setError(null);
    setNewTopic("");
  };

  const save = () => {
    const n = ++latest.current;
    const sentText = text.current;
    const at = topic;
    api.saveNotes(botId, at, sentText).then(
      (answer) => {
        if (n !== latest.current) return;
        const content = typeof answer.content === "string" ? answer.content : sentText;
        saved.current = content;
        // What was typed while the save travelled stays.
        if (text.current === sentText && content !== sentText) putText(content);
        else setChanged(text.current !== content);
        setError(null);
        api.notes(botId).then(
          (overview) => {
            if (n === latest.current) setTopics(topicsOf(overview.topics));
          },
          () => {},
        );
        loadHistory();
      },
      (e: unknown) => {
        if (n === latest.current) setError(e);
      },
    );
  };

  /** What the person typed into the editor. */
  const typed = useCallback((value: string) => {
    text.current = value;
    setChanged(text.current !== saved.current);
  }, []);
  const revert = () => putText(saved.current);

  return { topics, topic, editor, changed, error, newTopic, setNewTopic, history, load, addTopic, save, revert, typed };
}
