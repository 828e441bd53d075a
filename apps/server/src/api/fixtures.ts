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
  { ref: "treg-io/treg/lead-enrichment", name: "lead-enrichment", description: "Fill in a lead's company, role and signals from treg.", body: "# Lead enrichment\n\nLook the lead up in treg and add company size, role, recent funding and buying signals." },
  { ref: "treg-io/treg/buying-signals", name: "buying-signals", description: "Watch treg's buying signals for the target accounts.", body: "# Buying signals\n\nEach morning list the accounts whose treg signals changed, strongest first." },
  { ref: "VapiAI/skills/outbound-calls", name: "outbound-calls", description: "Place an outbound call through Vapi and log it.", body: "# Outbound calls\n\nCall the lead through Vapi with the agreed script, then log the outcome and the next step." },
];

/** A template of the catalogue; its plugins are named by ref and answered with their current state. */
export interface CatalogTemplate extends Omit<KestaTemplateSummary, "plugins"> {
  pluginRefs?: string[];
}

export const TEMPLATES: CatalogTemplate[] = [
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
    pluginRefs: [],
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
  {
    id: "outbound",
    name: "Outbound",
    description: "Finds the right leads, calls them and keeps the pipeline honest.",
    category: "Sales",
    icon: "headset",
    agents: [
      { key: "researcher", name: "Sloane", title: "Lead researcher", description: "Enriches leads and watches buying signals.", skills: ["treg-io/treg/lead-enrichment", "treg-io/treg/buying-signals"], plugins: ["github@tolvane"] },
      { key: "caller", name: "Dev", title: "Caller", description: "Calls the leads and logs every call.", skills: ["VapiAI/skills/outbound-calls"], plugins: ["weather@tolvane"] },
      { key: "analyst", name: "Noor", title: "Pipeline analyst", description: "Reports on the pipeline every week.", skills: ["tolvane/skills/weekly-report", "acme/skills/pipeline-forecast"], plugins: ["sentry@tolvane", "screen-reader@tolvane"] },
    ],
    requires: ["treg", "vapi"],
    pluginRefs: ["github@tolvane", "weather@tolvane", "sentry@tolvane", "screen-reader@tolvane"],
  },
];
