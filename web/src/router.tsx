// The client's routes: the start page, a thread's chat, routines, kesta
// templates and a mission, all inside the root layout `Shell`.
import { lazy, Suspense } from "react";
import {
  createRootRoute,
  createRoute,
  createRouter,
  Link,
  type RouterHistory,
} from "@tanstack/react-router";
import { Shell } from "./components/frame/Shell";
import { Welcome } from "./components/frame/Welcome";
import { ChatView } from "./components/chat/ChatView";
import { escapeMalformedSegments } from "./lib/segments";

export const MISSION_TABS = ["chat", "board", "settings"] as const;
export type MissionTab = (typeof MISSION_TABS)[number];

export interface MissionSearch {
  tab?: MissionTab;
  task?: string;
}

/**
 * Keeps `tab` only when it is one of the three tabs and `task` only when it
 * is a text. Dropped values are set to undefined rather than left out: the
 * router merges a route's search over the raw one, so a missing key would let
 * the raw value through.
 */
export function validateMissionSearch(search: Record<string, unknown>): MissionSearch {
  const { tab, task } = search;
  return {
    tab: typeof tab === "string" && (MISSION_TABS as readonly string[]).includes(tab) ? (tab as MissionTab) : undefined,
    task: typeof task === "string" ? task : undefined,
  };
}

// Pages loaded on first use; nothing shows while their code loads.
const RoutinesPage = lazy(() => import("./components/routines/RoutinesPage"));
const TemplatesPage = lazy(() => import("./components/templates/TemplatesPage"));
const MissionView = lazy(() => import("./components/missions/MissionView"));

const rootRoute = createRootRoute({ component: Shell, notFoundComponent: NotFound });

const indexRoute = createRoute({ getParentRoute: () => rootRoute, path: "/", component: Welcome });

const chatRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/chat/$threadId",
  component: function ChatRoute() {
    const { threadId } = chatRoute.useParams();
    return <ChatView key={threadId} threadId={threadId} />;
  },
});

const routinesRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/routines",
  component: () => (
    <Suspense fallback={null}>
      <RoutinesPage />
    </Suspense>
  ),
});

const templatesRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/templates",
  component: () => (
    <Suspense fallback={null}>
      <TemplatesPage />
    </Suspense>
  ),
});

const missionRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/missions/$missionId",
  validateSearch: validateMissionSearch,
  component: function MissionRoute() {
    const { missionId } = missionRoute.useParams();
    const { tab, task } = missionRoute.useSearch();
    return (
      <Suspense fallback={null}>
        <MissionView key={missionId} missionId={missionId} tab={tab ?? "board"} task={task} />
      </Suspense>
    );
  },
});

export const routeTree = rootRoute.addChildren([indexRoute, chatRoute, routinesRoute, templatesRoute, missionRoute]);

/**
 * A router over the route table; the page's own uses the browser's history.
 * A segment with a malformed escape ("/chat/abc%") reaches its route as the
 * raw text instead of making the router's decoding throw.
 */
export function makeRouter(history?: RouterHistory) {
  return createRouter({
    routeTree,
    rewrite: {
      input: ({ url }) => {
        const path = escapeMalformedSegments(url.pathname);
        if (path === url.pathname) return undefined;
        url.pathname = path;
        return url;
      },
    },
    ...(history ? { history } : {}),
  });
}

export const router = makeRouter();

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}

/** The main area for an address that matches no route. */
function NotFound() {
  return (
    <div className="grid h-full place-items-center p-6 text-center text-sm text-muted">
      <p>
        Nothing to show at this address.{" "}
        <Link to="/" className="text-accent underline-offset-2 hover:underline">
          Back to the start
        </Link>
      </p>
    </div>
  );
}
