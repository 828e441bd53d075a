// A page for the browser tests of views that no route shows on its own yet:
// "?view=plugins", "?view=skills" or "?view=apps" mounts that view, with the
// API client on window so a test can set data up through the real server.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./harness.css";
import { api } from "../../src/lib/api";
import { PluginsLibrary } from "../../src/components/plugins";
import { AppsPanel, SkillsLibrary } from "../../src/components/skills";

const views = {
  plugins: () => <PluginsLibrary />,
  skills: () => <SkillsLibrary />,
  apps: () => <AppsPanel onClose={() => document.body.setAttribute("data-closed", "")} />,
};

declare global {
  interface Window {
    tvnViews: { api: typeof api };
  }
}
window.tvnViews = { api };

const name = new URLSearchParams(location.search).get("view") as keyof typeof views | null;
const View = name && Object.hasOwn(views, name) ? views[name] : () => <p>Unknown view</p>;
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main className="mx-auto max-w-3xl p-6">
      <View />
    </main>
  </StrictMode>,
);
