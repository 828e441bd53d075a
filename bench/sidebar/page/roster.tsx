// The sidebar benchmark's roster scene: the real Sidebar after a team import
// of 10,000 bots beside one of 300. Each run loads an empty snapshot, then
// one with the bots (a third in 40 kestas, as an imported team has them), and
// times from the snapshot reaching the store to the frame that shows it: the
// renders, and the frame's style, layout and paint. It also counts the
// elements in the sidebar's list and the long-task entries (Chromium).
import { createRoot } from "react-dom/client";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import type { Bootstrap } from "@tolvane/wire";
import { useApp } from "../../../web/src/state/useApp";
import { Sidebar } from "../../../web/src/components/sidebar/Sidebar";
import { median, sleep } from "../../lib/page";
import { sidebarBot } from "./bots";

const RUNS = Math.min(Number(new URLSearchParams(location.search).get("runs") ?? "5"), 7);

const snapshot = (bots: number): Bootstrap =>
  ({
    serverId: "bench", version: "1", channels: [], missions: [], routines: [], tasks: [], threads: [], lastEventId: "e-0",
    bots: Array.from({ length: bots }, (_, i) => sidebarBot(i, { section: i % 3 === 0 ? `Kesta ${i % 40}` : null })),
  }) as unknown as Bootstrap;

const nextFrame = () => new Promise<number>((r) => requestAnimationFrame(r));
const afterFrame = () =>
  new Promise<number>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  });

const root = createRootRoute({
  component: () => (
    <div style={{ display: "flex", height: "100vh" }}>
      <div style={{ display: "flex", flexDirection: "column" }}>
        <Sidebar />
      </div>
      <main style={{ flex: 1 }}>
        <Outlet />
      </main>
    </div>
  ),
});
const chat = createRoute({ getParentRoute: () => root, path: "/chat/$threadId", component: () => null });
const router = createRouter({ routeTree: root.addChildren([chat]), history: createMemoryHistory({ initialEntries: ["/"] }) });

async function loadOf(bots: number) {
  const empty = snapshot(0);
  const full = snapshot(bots);
  const times: number[] = [];
  const longest: number[] = [];
  let elements = 0;
  for (let i = 0; i < RUNS; i++) {
    useApp.getState().hydrate(empty);
    await nextFrame();
    await sleep(50);
    let longTask = 0;
    const observer = PerformanceObserver.supportedEntryTypes?.includes("longtask")
      ? new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longTask = Math.max(longTask, e.duration);
        })
      : null;
    observer?.observe({ type: "longtask", buffered: false });
    const t0 = performance.now();
    useApp.getState().hydrate(full);
    await nextFrame();
    times.push((await afterFrame()) - t0);
    await sleep(100); // the long-task entry comes after its task
    observer?.disconnect();
    longest.push(observer ? longTask : NaN);
    elements = document.querySelector('nav[aria-label="Bots"]')!.querySelectorAll("*").length;
    if (!document.querySelector(`[data-bot-row="b${bots - 1}"]`) && !document.querySelector("[data-bot-row]")) {
      throw new Error("the sidebar shows no bot");
    }
  }
  return { ms: median(times), longTask: median(longest), elements };
}

export async function runRoster(): Promise<Record<string, number>> {
  createRoot(document.getElementById("root")!).render(<RouterProvider router={router as never} />);
  await sleep(300);
  const small = await loadOf(300);
  const large = await loadOf(10_000);
  return {
    roster300Ms: small.ms,
    roster300LongTaskMs: small.longTask,
    roster300Elements: small.elements,
    roster10kMs: large.ms,
    roster10kLongTaskMs: large.longTask,
    roster10kElements: large.elements,
    rosterRatio: large.ms / small.ms,
  };
}
