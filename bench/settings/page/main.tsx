// The settings benchmark's page: the real notes editor of the bot panel over
// a 200,000-character note (the server's answers stubbed in the page). It
// types into the note and leaves the samples on `window.bench`.
import { createRoot } from "react-dom/client";
import type { Bot } from "@tolvane/wire";
import { api } from "../../../web/src/lib/api";
import { MemorySection } from "../../../web/src/components/bot-settings/MemorySection";
import "../../../web/src/styles/index.css";
import { median } from "../../lib/page";

const NOTE_CHARS = 200_000;
const RUNS = Number(new URLSearchParams(location.search).get("runs") ?? "60");

const bot = { id: "b1", name: "Ada" } as Bot;
const line = "- Prefers short answers; lives in Lisbon; works on the billing service.\n";
const note = line.repeat(Math.ceil(NOTE_CHARS / line.length)).slice(0, NOTE_CHARS);

api.notes = async () => ({ topics: [{ topic: "core", size: NOTE_CHARS }, { topic: "plans", size: 1200 }], core: note });
api.notesTopic = async (_b, topic) => ({ topic, content: note });
api.notesHistory = async () => ({
  edits: Array.from({ length: 50 }, (_, i) => ({ id: `e${i}`, actor: i % 2 ? "bot" : "user", topic: "core", chars: i - 25, at: i })),
});

const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

async function run() {
  createRoot(document.getElementById("root")!).render(<MemorySection bot={bot} />);
  let area: HTMLTextAreaElement | null = null;
  for (let i = 0; i < 200 && !(area && area.value.length === NOTE_CHARS); i++) {
    await frame();
    area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Notes: core"]');
  }
  if (!area || area.value.length !== NOTE_CHARS) throw new Error("the note did not load");
  area.focus();
  area.setSelectionRange(NOTE_CHARS / 2, NOTE_CHARS / 2);

  const handled: number[] = [];
  const inHandlers: number[] = [];
  let tIn = 0;
  window.addEventListener("input", () => (tIn = performance.now()), { capture: true });
  window.addEventListener("input", () => inHandlers.push(performance.now() - tIn));
  const laidOut: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    // The browser's own editing path, as a key press takes: the text is
    // inserted, then the input event runs React's handler, render and commit.
    document.execCommand("insertText", false, "x");
    const t1 = performance.now();
    void area.scrollHeight;
    const t2 = performance.now();
    handled.push(t1 - t0);
    laidOut.push(t2 - t0);
    await frame();
  }
  if (area.value.length !== NOTE_CHARS + RUNS) throw new Error("a keystroke was lost");

  // The browser's own cost: the same keystrokes in a bare text area outside
  // React, in the editor's place (same width, so the same line breaks).
  const bare = document.createElement("textarea");
  bare.className = area.className;
  bare.value = note;
  area.style.display = "none";
  area.after(bare);
  bare.focus();
  bare.setSelectionRange(NOTE_CHARS / 2, NOTE_CHARS / 2);
  const bareMs: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    document.execCommand("insertText", false, "x");
    bareMs.push(performance.now() - t0);
    await frame();
  }
  bare.remove();
  window.bench = { keystrokeMs: median(handled), keystrokeLayoutMs: median(laidOut), bareMs: median(bareMs), handlersMs: median(inHandlers.slice(0, RUNS)) };
}

run().catch((e: unknown) => {
  window.benchError = e instanceof Error ? e.message : String(e);
});
