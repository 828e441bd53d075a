// The routines benchmark's page: the real RoutinesPage and WeekView under a
// router of their own, over a store of 500 routines (the week view's
// calendars name some of them). It measures in the page
// and leaves the samples on `window.bench`.
import { Profiler, type ProfilerOnRenderCallback } from "react";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { Bot, CalendarOccurrence, Routine } from "@tolvane/wire";
import { newBotFields } from "@tolvane/wire";
import { api } from "../../../web/src/lib/api";
import { initialAppData, useApp } from "../../../web/src/state/useApp";
import { RoutinesPage } from "../../../web/src/components/routines/RoutinesPage";
import { WeekView } from "../../../web/src/components/routines/WeekView";
import "./styles.css";
import { median, sleep, report } from "../../lib/page";

const ROUTINES = 500;
const RUNS = Number(new URLSearchParams(location.search).get("runs") ?? "20");

const bot: Bot = { ...newBotFields(), id: "b1", name: "Ada", color: "green", createdAt: 1 };
const now = Date.now();
const routine = (i: number): Routine => ({
  id: `r${i}`,
  name: `Routine ${i}`,
  prompt: "Check in",
  target: { kind: "bot", id: "b1" },
  schedule: i % 3 === 0 ? { kind: "weekly", days: [1, 2, 3, 4, 5], time: "09:00" } : { kind: "interval", everyMinutes: 60, startAt: 0 },
  timezone: "UTC",
  runLimitMinutes: null,
  enabled: i % 7 !== 0,
  nextRunAt: i % 11 === 0 ? null : now + (i % 97) * 60_000,
  lastRunAt: i % 2 ? now - i * 1000 : null,
});

function seed() {
  const routines: Record<string, Routine> = {};
  for (let i = 0; i < ROUTINES; i++) routines[`r${i}`] = routine(i);
  useApp.setState({ ...initialAppData(), hydrated: true, connection: "live", bots: { b1: bot }, routines });
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
/** A week of a routine's runs: every `every` ms from `offset` past now. */
const runs = (routineId: string, every: number, offset: number) =>
  Array.from({ length: Math.ceil((7 * DAY - offset) / every) }, (_, i) => ({ routineId, at: now + offset + i * every }));
const byTime = (all: CalendarOccurrence[]) => all.sort((a, b) => a.at - b.at);

// The calendars the week view draws: one routine every five minutes (2,016
// occurrences); 40 mixed routines (every 5 and 15 minutes, hourly and daily:
// 28,610); 300 routines (200 hourly and 100 daily: 34,300).
const weeks: Record<string, CalendarOccurrence[]> = {
  weekOne: runs("r1", 5 * 60_000, 0),
  weekMixed: byTime(
    Array.from({ length: 40 }, (_, i) =>
      runs(`r${i}`, [5 * 60_000, 15 * 60_000, HOUR, DAY][i % 4]!, (i * 37_000) % HOUR),
    ).flat(),
  ),
  weekMany: byTime(
    Array.from({ length: 300 }, (_, i) => runs(`r${i}`, i < 200 ? HOUR : DAY, (i * 61_000) % (i < 200 ? HOUR : DAY))).flat(),
  ),
};

const afterFrame = () =>
  new Promise<number>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  });

let rendered = 0;
const onRender: ProfilerOnRenderCallback = (_id, _phase, actualDuration) => {
  rendered += actualDuration;
};


function mount(node: React.ReactNode): { root: Root; host: HTMLElement } {
  const host = document.createElement("div");
  host.style.height = "100%";
  document.getElementById("root")!.replaceChildren(host);
  const root = createRoot(host);
  const tree = createRootRoute({ component: () => <Profiler id="page" onRender={onRender}>{node}</Profiler> });
  const router = createRouter({ routeTree: tree, history: createMemoryHistory({ initialEntries: ["/"] }) });
  flushSync(() => root.render(<RouterProvider router={router as never} />));
  return { root, host };
}

async function run() {
  api.calendar = async () => ({ occurrences: [] });
  api.routineRuns = async () => ({ runs: [] });
  const out: Record<string, number> = {};

  // The routines page of 500 routines, from mount to the rows of its viewport
  // committed (the list mounts only the rows near the viewport).
  const shown = async (host: HTMLElement) => {
    while (!host.querySelector("[data-index]")) await sleep(5);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  };
  const page: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    seed();
    rendered = 0;
    const { root, host } = mount(<RoutinesPage />);
    await shown(host);
    page.push(rendered);
    out.rowsMounted = host.querySelectorAll("[data-index]").length;
    root.unmount();
  }
  out.pageMs = median(page);

  // One routine frame for the first row: the store's update and the page's
  // re-render; and how many rows' DOM changed.
  seed();
  const { root, host } = mount(<RoutinesPage />);
  await shown(host);
  const frame: number[] = [];
  const rowsTouched: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const touched = new Set<Element>();
    const watch = new MutationObserver((records) => {
      for (const r of records) {
        const row = (r.target instanceof Element ? r.target : r.target.parentElement)?.closest("li");
        if (row) touched.add(row);
      }
    });
    watch.observe(host, { subtree: true, childList: true, characterData: true, attributes: true });
    rendered = 0;
    // The first row of the list: the soonest next run.
    const current = useApp.getState().routines.r97!;
    flushSync(() => useApp.getState().applyFrame({ kind: "routine", routine: { ...current, name: `Renamed ${i}` } }));
    frame.push(rendered);
    await sleep(0);
    watch.disconnect();
    rowsTouched.push(touched.size);
  }
  out.frameMs = median(frame);
  out.rowsTouched = median(rowsTouched);
  root.unmount();

  // The week view over three calendars, from mounting it (the calendar
  // answers at once) to the frame that shows its boxes: the renders, and the
  // frame's style, layout and paint. And the lines it draws.
  // One view drawn first and left out: the first one after the page's other
  // scenes pays for code and styles met for the first time.
  api.calendar = async () => ({ occurrences: weeks.weekOne! });
  const warm = mount(<WeekView />);
  while (!warm.host.querySelector("section")) await sleep(0);
  await new Promise((r) => requestAnimationFrame(r));
  await afterFrame();
  warm.root.unmount();
  for (const [name, week] of Object.entries(weeks)) {
    api.calendar = async () => ({ occurrences: week });
    const times: number[] = [];
    const renders: number[] = [];
    for (let i = 0; i < Math.min(RUNS, 10); i++) {
      seed();
      rendered = 0;
      const t0 = performance.now();
      const view = mount(<WeekView />);
      while (!view.host.querySelector("section")) await sleep(0);
      await new Promise((r) => requestAnimationFrame(r));
      times.push((await afterFrame()) - t0);
      renders.push(rendered);
      out[`${name}Lines`] = view.host.querySelectorAll("li").length;
      view.root.unmount();
      await sleep(20);
    }
    out[`${name}Ms`] = median(times);
    out[`${name}RenderMs`] = median(renders);
    out[`${name}Occurrences`] = week.length;
  }
  return out;
}

report(run);
