// The real router, rendered at an address, over a store seeded for a test.
import { vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import { makeRouter } from "../../router";
import { initialAppData, useApp, type AppData } from "../../state/useApp";

/**
 * The app at `path`. Requests a test did not stub (the views' own, such as
 * an opened chat's) wait forever; a test restores the stub with its mocks.
 */
export async function renderApp(path = "/", data: Partial<AppData> = {}) {
  if (!vi.isMockFunction(globalThis.fetch)) vi.spyOn(globalThis, "fetch").mockReturnValue(new Promise(() => {}));
  useApp.setState({ ...initialAppData(), hydrated: true, connection: "live", ...data });
  const router = makeRouter(createMemoryHistory({ initialEntries: [path] }));
  await act(() => router.load());
  const view = render(<RouterProvider router={router} />);
  return { router, ...view };
}

export const byId = <T extends { id: string }>(...list: T[]): Record<string, T> =>
  Object.fromEntries(list.map((x) => [x.id, x]));

/** A drag's data as the browser hands it to drag events: `types` and `getData`. */
export function dragData(items: Record<string, string>) {
  return {
    types: Object.keys(items),
    getData: (t: string) => items[t] ?? "",
    setData: (t: string, v: string) => void (items[t] = v),
    dropEffect: "none",
    effectAllowed: "all",
  };
}

/** One view alone under a router of its own (for views that navigate), at "/". */
export async function renderInRouter(ui: ReactNode) {
  const router = createRouter({
    routeTree: createRootRoute({ component: () => ui }),
    history: createMemoryHistory({ initialEntries: ["/"] }),
  });
  await act(() => router.load());
  const view = render(<RouterProvider router={router as never} />);
  return { router, ...view };
}
