// The catalogues shipped with the bundled server: connected-app toolkits,
// plugins of its built-in marketplace, and kesta templates.

import type { KestaTemplateSummary, PluginMarketplace, PluginSummary, Toolkit } from "@tolvane/wire";

export const CONNECTOR_CATALOG: Toolkit[] = [
  { slug: "github", name: "GitHub", description: "Repositories, issues and pull requests." },
  { slug: "gmail", name: "Gmail", description: "Read and send mail." },
  { slug: "googlecalendar", name: "Google Calendar", description: "Events and availability." },
  { slug: "linear", name: "Linear", description: "Issues and projects." },
  { slug: "notion", name: "Notion", description: "Pages and databases." },
  { slug: "slack", name: "Slack", description: "Channels and messages." },
  { slug: "hackernews", name: "Hacker News", description: "Stories and comments.", noAuth: true },
];

export const BUILT_IN_MARKETPLACE: PluginMarketplace = { name: "Tolvane plugins", repo: "tolvane/plugins", builtIn: true };

/** A plugin of the catalogue: what its summary shows, and how it signs in. */
export interface CatalogPlugin extends Pick<PluginSummary, "ref" | "name" | "label" | "description" | "category" | "tags"> {
  /** How the plugin signs in: a browser round trip, a pasted token, nothing, or not on this server. */
  auth: "oauth" | "token" | "none" | "unsupported";
}

export const PLUGIN_CATALOG: CatalogPlugin[] = [
  { ref: "github@tolvane", name: "github", label: "GitHub", description: "Code search, issues and pull requests.", category: "Development", tags: ["code", "issues"], auth: "oauth" },
  { ref: "sentry@tolvane", name: "sentry", label: "Sentry", description: "Errors and releases.", category: "Development", tags: ["errors"], auth: "token" },
  { ref: "weather@tolvane", name: "weather", label: "Weather", description: "Forecasts by place name.", category: "Data", tags: ["forecast"], auth: "none" },
  { ref: "screen-reader@tolvane", name: "screen-reader", label: "Screen reader", description: "Reads the screen of a desktop computer.", category: "Computers", tags: ["desktop"], auth: "unsupported" },
];

export interface TemplateSkill {
  ref: string;
  name: string;
  description: string;
  body: string;
}

export const TEMPLATE_SKILLS: TemplateSkill[] = [
  { ref: "tolvane/skills/weekly-report", name: "weekly-report", description: "Write a weekly status report from the week's notes.", body: "# Weekly report\n\nCollect the week's notes, group them by project and write three short sections: done, next, blocked." },
  { ref: "tolvane/skills/inbox-triage", name: "inbox-triage", description: "Sort incoming requests by urgency.", body: "# Inbox triage\n\nFor each request decide: answer now, schedule, delegate or drop. Keep a one-line reason." },
  { ref: "tolvane/skills/release-notes", name: "release-notes", description: "Turn merged changes into release notes.", body: "# Release notes\n\nList user-visible changes first, then fixes, then internal work. One line each." },
];

export const TEMPLATES: KestaTemplateSummary[] = [
  {
    id: "studio",
    name: "Studio",
    description: "A small product team: a lead who plans and two makers who build and write.",
    category: "Product",
    icon: "rocket",
    agents: [
      { key: "lead", name: "Morgan", title: "Team lead", description: "Plans the work and delegates it.", skills: ["tolvane/skills/weekly-report"] },
      { key: "builder", name: "Riley", title: "Engineer", description: "Builds and fixes.", skills: ["tolvane/skills/release-notes"], plugins: ["github@tolvane"] },
      { key: "writer", name: "Quinn", title: "Writer", description: "Writes docs and announcements.", skills: [] },
    ],
    plugins: [],
  },
  {
    id: "office",
    name: "Back office",
    description: "Keeps the inbox and the calendar under control.",
    category: "Operations",
    icon: "briefcase",
    agents: [
      { key: "assistant", name: "Avery", title: "Assistant", description: "Triages requests and keeps the calendar.", skills: ["tolvane/skills/inbox-triage"] },
    ],
    requires: ["vapi"],
  },
];
