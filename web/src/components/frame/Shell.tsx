// The root layout: the sidebar column and the main area showing the current
// route, with the host of the overlays any view can open (and the command
// palette) mounted once after them.
import { memo, useRef } from "react";
import { Outlet, useRouterState } from "@tanstack/react-router";
import { useApp } from "../../state/useApp";
import { useTheme } from "../../state/theme";
import { AreaBoundary } from "../ui/AreaBoundary";
import { useRouteFocus } from "../ui/useRouteFocus";
import { Sidebar } from "../sidebar/Sidebar";
import { CommandPalette } from "../dialogs/CommandPalette";
import { OverlayHost } from "./OverlayHost";

export function Shell() {
  useTheme();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  // Below 48rem the sidebar and the main area are separate screens: the
  // sidebar is the start screen, every other address shows the main area.
  const detail = pathname !== "/";
  const sidebar = useRef<HTMLDivElement>(null);
  const main = useRef<HTMLElement>(null);
  useRouteFocus(pathname, main, sidebar);
  return (
    <>
      <div className="flex h-full w-full overflow-hidden">
        <div
          ref={sidebar}
          data-column="sidebar"
          data-focus-region="sidebar"
          className={`h-full min-h-0 shrink-0 flex-col md:flex md:w-auto ${detail ? "hidden" : "flex w-full"}`}
        >
          <SidebarArea pathname={pathname} />
        </div>
        <main
          ref={main}
          data-column="main"
          data-focus-region="main"
          className={`h-full min-h-0 min-w-0 flex-1 flex-col bg-bg md:flex ${detail ? "flex" : "hidden"}`}
        >
          <AreaBoundary area="main" resetKeys={[pathname]}>
            <Outlet />
          </AreaBoundary>
        </main>
      </div>
      <OverlayHost />
      <CommandPalette />
    </>
  );
}

// The area's keys re-render the boundary, not the sidebar, which reads the stores itself.
const SidebarView = memo(Sidebar);

/** The sidebar, tried again when the address or the records it lists change. */
function SidebarArea({ pathname }: { pathname: string }) {
  // The record maps change in place: their revisions tell that they changed.
  const bots = useApp((s) => s.revisions.bots);
  const channels = useApp((s) => s.revisions.channels);
  const threads = useApp((s) => s.revisions.threads);
  const missions = useApp((s) => s.revisions.missions);
  return (
    <AreaBoundary area="sidebar" resetKeys={[pathname, bots, channels, threads, missions]}>
      <SidebarView />
    </AreaBoundary>
  );
}
