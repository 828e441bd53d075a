// One call of every operation of `api`, with the address and body it must
// send (`body` absent: no body and no content type); the method is the route
// table's. Shared by the unit test (a recording fetch) and the contract test
// against the stand-in server, which checks that each body passes its
// operation's schema.
import type { OperationName } from "@tolvane/wire";
import type { Api } from "./api";

export interface RouteCase {
  op: OperationName;
  call: (api: Api) => Promise<unknown>;
  /** Path and query after the API base. */
  url: string;
  body?: unknown;
}

const routine = { name: "r", prompt: "p", target: { kind: "bot", id: "b1" }, schedule: { kind: "manual" }, timezone: "UTC", runLimitMinutes: null } as const;
const mission = {
  name: "M",
  description: "",
  goal: "g",
  folder: "/tmp",
  bots: ["b1"],
  commanderModel: { engineId: "echo", model: "echo-1" },
  timezone: "UTC",
  autoContinue: false,
  evalSchedule: null,
  maxRunsPerDay: 3,
};

export const ROUTE_CASES: RouteCase[] = [
  // Sign-in and pairing
  { op: "authStatus", call: (a) => a.authStatus(), url: "/api/auth/status" },
  { op: "authStart", call: (a) => a.authStart(), url: "/api/auth/start", body: {} },
  { op: "authSession", call: (a) => a.authSession("c0de"), url: "/api/auth/session", body: { code: "c0de" } },
  { op: "authLogout", call: (a) => a.authLogout(), url: "/api/auth/logout" },
  { op: "pairStatus", call: (a) => a.pairStatus(), url: "/api/pair/status" },
  { op: "pair", call: (a) => a.pair("123456", "Phone"), url: "/api/pair", body: { code: "123456", name: "Phone" } },
  { op: "unpair", call: (a) => a.unpair(), url: "/api/pair/logout" },
  { op: "createPairingCode", call: (a) => a.createPairingCode(), url: "/api/pairing" },
  { op: "cancelPairingCode", call: (a) => a.cancelPairingCode(), url: "/api/pairing" },
  { op: "devices", call: (a) => a.devices(), url: "/api/devices" },
  { op: "revokeDevice", call: (a) => a.revokeDevice("d/1"), url: "/api/devices/d%2F1" },

  // Snapshot, bots, threads and channels
  { op: "bootstrap", call: (a) => a.bootstrap(), url: "/api/bootstrap" },
  { op: "createBot", call: (a) => a.createBot({ name: "Ada" }), url: "/api/bots", body: { name: "Ada" } },
  { op: "patchBot", call: (a) => a.patchBot("b1", { pinned: true }), url: "/api/bots/b1", body: { pinned: true } },
  { op: "deleteBot", call: (a) => a.deleteBot("b1"), url: "/api/bots/b1" },
  { op: "createThread", call: (a) => a.createThread("b1"), url: "/api/bots/b1/threads", body: {} },
  {
    op: "createChannel",
    call: (a) => a.createChannel({ name: "ops", members: ["b1"], responder: { kind: "mentions" } }),
    url: "/api/channels",
    body: { name: "ops", members: ["b1"], responder: { kind: "mentions" } },
  },
  { op: "patchChannel", call: (a) => a.patchChannel("c1", { name: "ops2" }), url: "/api/channels/c1", body: { name: "ops2" } },
  { op: "deleteChannel", call: (a) => a.deleteChannel("c1"), url: "/api/channels/c1" },
  { op: "createChannelThread", call: (a) => a.createChannelThread("c1", "Plan"), url: "/api/channels/c1/threads", body: { title: "Plan" } },
  { op: "markRead", call: (a) => a.markRead("t1"), url: "/api/threads/t1", body: { read: true } },
  { op: "patchThread", call: (a) => a.patchThread("t1", { archived: true }), url: "/api/threads/t1", body: { archived: true } },
  { op: "messages", call: (a) => a.messages("t1", 57), url: "/api/threads/t1/messages?before=57" },
  {
    op: "send",
    call: (a) => a.send("t1", "hi", "5b1e"),
    url: "/api/threads/t1/messages",
    body: { text: "hi", sendId: "5b1e" },
  },
  { op: "interrupt", call: (a) => a.interrupt("t1"), url: "/api/threads/t1/interrupt" },
  {
    op: "respond",
    call: (a) => a.respond("t1", "r1", { kind: "allow", scope: "once" }),
    url: "/api/threads/t1/requests/r1",
    body: { kind: "allow", scope: "once" },
  },
  { op: "search", call: (a) => a.search("a b&c"), url: "/api/search?q=a%20b%26c" },

  // A bot's notes and computer
  { op: "notes", call: (a) => a.notes("b1"), url: "/api/bots/b1/memory" },
  { op: "notesTopic", call: (a) => a.notesTopic("b1", "a/b c"), url: "/api/bots/b1/memory/a%2Fb%20c" },
  {
    op: "saveNotes",
    call: (a) => a.saveNotes("b1", "x/y", "text"),
    url: "/api/bots/b1/memory/x%2Fy",
    body: { content: "text" },
  },
  { op: "notesHistory", call: (a) => a.notesHistory("b1"), url: "/api/bots/b1/memory/history" },
  { op: "computer", call: (a) => a.computer("b1"), url: "/api/bots/b1/computer" },
  { op: "startComputer", call: (a) => a.startComputer("b1"), url: "/api/bots/b1/computer/start" },
  { op: "stopComputer", call: (a) => a.stopComputer("b1"), url: "/api/bots/b1/computer/stop" },
  { op: "controlComputer", call: (a) => a.controlComputer("b1", true), url: "/api/bots/b1/computer/control", body: { held: true } },
  { op: "computerViewer", call: (a) => a.computerViewer("b1"), url: "/api/bots/b1/computer/viewer" },
  { op: "computerFrame", call: (a) => a.computerFrame("b1"), url: "/api/bots/b1/computer/frame" },
  { op: "computerKinds", call: (a) => a.computerKinds(), url: "/api/computers" },

  // Engines, settings, keys, allowed commands and usage
  { op: "engines", call: (a) => a.engines(), url: "/api/engines" },
  { op: "refreshEngines", call: (a) => a.refreshEngines(), url: "/api/engines/refresh" },
  { op: "refreshEngine", call: (a) => a.refreshEngine("open ai"), url: "/api/engines/open%20ai/refresh" },
  { op: "settings", call: (a) => a.settings(), url: "/api/settings" },
  { op: "patchSettings", call: (a) => a.patchSettings({ theme: "dark" }), url: "/api/settings", body: { theme: "dark" } },
  { op: "hosted", call: (a) => a.hosted(), url: "/api/hosted" },
  {
    op: "setSecret",
    call: (a) => a.setSecret("OPENAI_API_KEY", "sk-1"),
    url: "/api/secrets/OPENAI_API_KEY",
    body: { value: "sk-1" },
  },
  { op: "clearSecret", call: (a) => a.clearSecret("OPENAI_API_KEY"), url: "/api/secrets/OPENAI_API_KEY" },
  { op: "allowlist", call: (a) => a.allowlist(), url: "/api/allowlist" },
  { op: "removeAllowed", call: (a) => a.removeAllowed("a1"), url: "/api/allowlist/a1" },
  { op: "usage", call: (a) => a.usage("2026-01"), url: "/api/usage?month=2026-01" },

  // Connected apps, skills and plugins
  { op: "connectors", call: (a) => a.connectors(), url: "/api/connectors" },
  { op: "catalog", call: (a) => a.catalog("git hub"), url: "/api/connectors/catalog?q=git%20hub" },
  {
    op: "authorizeConnector",
    call: (a) => a.authorizeConnector("git/hub", { cardId: "m1" }),
    url: "/api/connectors/git%2Fhub/authorize",
    body: { cardId: "m1" },
  },
  { op: "disconnectAccount", call: (a) => a.disconnectAccount("acc/1"), url: "/api/connectors/accounts/acc%2F1" },
  { op: "skills", call: (a) => a.skills(), url: "/api/skills" },
  {
    op: "saveSkill",
    call: (a) => a.saveSkill("web search", { description: "d", body: "b" }),
    url: "/api/skills/web%20search",
    body: { description: "d", body: "b" },
  },
  { op: "deleteSkill", call: (a) => a.deleteSkill("a/b"), url: "/api/skills/a%2Fb" },
  { op: "previewSkill", call: (a) => a.previewSkill({ text: "# s" }), url: "/api/skills/preview", body: { text: "# s" } },
  {
    op: "importSkill",
    call: (a) => a.importSkill({ name: "s", description: "d", body: "b" }),
    url: "/api/skills/import",
    body: { name: "s", description: "d", body: "b" },
  },
  { op: "decideSkill", call: (a) => a.decideSkill("m1", true), url: "/api/skills/requests/m1", body: { approve: true } },
  { op: "plugins", call: (a) => a.plugins(), url: "/api/plugins" },
  { op: "refreshPlugins", call: (a) => a.refreshPlugins(), url: "/api/plugins/refresh" },
  { op: "addMarketplace", call: (a) => a.addMarketplace("o/r"), url: "/api/plugins/marketplaces", body: { repo: "o/r" } },
  { op: "removeMarketplace", call: (a) => a.removeMarketplace("o/r"), url: "/api/plugins/marketplaces", body: { repo: "o/r" } },
  { op: "addPlugin", call: (a) => a.addPlugin("p@m"), url: "/api/plugins/add", body: { ref: "p@m" } },
  { op: "removePlugin", call: (a) => a.removePlugin("p@m"), url: "/api/plugins/remove", body: { ref: "p@m" } },
  { op: "connectPlugin", call: (a) => a.connectPlugin("p@m"), url: "/api/plugins/connect", body: { ref: "p@m" } },
  {
    op: "setPluginToken",
    call: (a) => a.setPluginToken("p@m", "tok"),
    url: "/api/plugins/token",
    body: { ref: "p@m", token: "tok" },
  },
  { op: "disconnectPlugin", call: (a) => a.disconnectPlugin("p@m"), url: "/api/plugins/disconnect", body: { ref: "p@m" } },

  // Routines and webhooks
  { op: "routines", call: (a) => a.routines(), url: "/api/routines" },
  {
    op: "createRoutine",
    call: (a) => a.createRoutine(routine),
    url: "/api/routines",
    body: routine,
  },
  { op: "patchRoutine", call: (a) => a.patchRoutine("r1", { enabled: false }), url: "/api/routines/r1", body: { enabled: false } },
  { op: "deleteRoutine", call: (a) => a.deleteRoutine("r1"), url: "/api/routines/r1" },
  { op: "runRoutine", call: (a) => a.runRoutine("r1"), url: "/api/routines/r1/run" },
  { op: "routineRuns", call: (a) => a.routineRuns("r1"), url: "/api/routines/r1/runs" },
  { op: "calendar", call: (a) => a.calendar(1000, 2000), url: "/api/routines/calendar?from=1000&until=2000" },
  { op: "decideRoutine", call: (a) => a.decideRoutine("m1", false), url: "/api/routines/requests/m1", body: { approve: false } },
  { op: "createWebhook", call: (a) => a.createWebhook("r1", "hook"), url: "/api/routines/r1/webhooks", body: { name: "hook" } },
  { op: "rotateWebhook", call: (a) => a.rotateWebhook("w1"), url: "/api/routines/webhooks/w1/rotate" },
  { op: "deleteWebhook", call: (a) => a.deleteWebhook("w1"), url: "/api/routines/webhooks/w1" },
  { op: "webhookDeliveries", call: (a) => a.webhookDeliveries("w1"), url: "/api/routines/webhooks/w1/deliveries" },

  // Teams, kesta templates, voices and folders
  { op: "exportTeam", call: (a) => a.exportTeam({ section: "Ops" }), url: "/api/teams/export", body: { section: "Ops" } },
  { op: "previewTeam", call: (a) => a.previewTeam({ url: "https://x.test/t.md" }), url: "/api/teams/preview", body: { url: "https://x.test/t.md" } },
  { op: "importTeam", call: (a) => a.importTeam("# team"), url: "/api/teams/import", body: { text: "# team" } },
  { op: "kestaTemplates", call: (a) => a.kestaTemplates(), url: "/api/templates" },
  { op: "importKestaTemplate", call: (a) => a.importKestaTemplate("tpl 1"), url: "/api/templates/tpl%201/import" },
  { op: "voiceProviders", call: (a) => a.voiceProviders(), url: "/api/voice" },
  { op: "voices", call: (a) => a.voices("fish"), url: "/api/voice/fish/voices" },
  { op: "speak", call: (a) => a.speak({ text: "hello" }), url: "/api/voice/speak", body: { text: "hello" } },
  { op: "chooseFolder", call: (a) => a.chooseFolder(), url: "/api/fs/choose-folder", body: {} },
  { op: "dirs", call: (a) => a.dirs("/home/a b"), url: "/api/fs/dirs?path=%2Fhome%2Fa%20b" },

  // Missions and tasks
  { op: "missions", call: (a) => a.missions(), url: "/api/missions" },
  { op: "mission", call: (a) => a.mission("m1"), url: "/api/missions/m1" },
  {
    op: "createMission",
    call: (a) => a.createMission(mission),
    url: "/api/missions",
    body: mission,
  },
  { op: "patchMission", call: (a) => a.patchMission("m1", { status: "paused" }), url: "/api/missions/m1", body: { status: "paused" } },
  { op: "deleteMission", call: (a) => a.deleteMission("m1"), url: "/api/missions/m1" },
  { op: "evaluateMission", call: (a) => a.evaluateMission("m1"), url: "/api/missions/m1/evaluate" },
  { op: "missionRuns", call: (a) => a.missionRuns("m1"), url: "/api/missions/m1/runs" },
  {
    op: "createTask",
    call: (a) => a.createTask("m1", { title: "T", description: "", status: "todo", assigneeId: null }),
    url: "/api/missions/m1/tasks",
    body: { title: "T", description: "", status: "todo", assigneeId: null },
  },
  { op: "patchTask", call: (a) => a.patchTask("m1", "k1", { status: "done" }), url: "/api/missions/m1/tasks/k1", body: { status: "done" } },
  { op: "deleteTask", call: (a) => a.deleteTask("m1", "k1"), url: "/api/missions/m1/tasks/k1" },
  { op: "taskThread", call: (a) => a.taskThread("m1", "k1"), url: "/api/missions/m1/tasks/k1/thread" },
];
