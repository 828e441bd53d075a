// Kesta templates: the key and count rules as tables, then the page and the
// key step against a stubbed API.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { KestaTemplateSummary, SecretStatus, TemplateImportResult } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { resetApp, useApp } from "../../state/useApp";
import { plugin } from "../plugins/fixtures.testdata";
import { missingService } from "./services";
import { TemplatesPage } from "./TemplatesPage";
import { categoriesOf, templatesIn } from "./useTemplatesPage";
import { templateCounts } from "./TemplateDetail";

const key = (name: SecretStatus["name"], configured: boolean, source: SecretStatus["source"] = "app"): SecretStatus => ({
  name,
  configured,
  source,
});

const both: KestaTemplateSummary = {
  id: "sales",
  name: "Sales floor",
  description: "Finds leads and calls them.",
  category: "Sales",
  icon: "headset",
  requires: ["treg", "vapi"],
  agents: [
    { key: "research", name: "Rae", title: "Researcher", description: "Finds leads.", skills: ["treg-io/treg/enrich"] },
    { key: "caller", name: "Cal", title: "Caller", description: "Calls.", skills: ["VapiAI/skills/call", "treg-io/treg/signals"] },
    { key: "writer", name: "Wes", title: "Writer", description: "Writes.", skills: ["acme/skills/copy"], plugins: ["github@market"] },
  ],
  plugins: [plugin({ ref: "github@market", status: "available" })],
};

const result = (extra: Partial<TemplateImportResult> = {}): TemplateImportResult => ({
  section: "Sales floor",
  botIds: ["b1"],
  skills: [{ status: "installed" }, { status: "existing" }, { status: "installed" }],
  failures: [],
  ...extra,
});

const settle = () => act(async () => {});

function renderPage(templates: KestaTemplateSummary[]) {
  vi.spyOn(api, "kestaTemplates").mockResolvedValue({ templates });
  const root = createRootRoute({ component: TemplatesPage });
  render(<RouterProvider router={createRouter({ routeTree: root, history: createMemoryHistory() })} />);
}

async function openDetail(name: string) {
  await settle();
  fireEvent.click(screen.getByText(name));
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  resetApp();
});

describe("rules", () => {
  it.each<[string, KestaTemplateSummary["requires"], SecretStatus[], string | null]>([
    ["no requirements", undefined, [], null],
    ["an empty list", [], [], null],
    ["the first missing, in list order", ["vapi", "treg"], [], "vapi"],
    ["a key saved here", ["treg", "vapi"], [key("TREG_API_KEY", true)], "vapi"],
    ["a key from the environment", ["vapi"], [key("VAPI_API_KEY", true, "env")], null],
    ["a key listed but not configured", ["vapi"], [key("VAPI_API_KEY", false)], "vapi"],
  ])("missingService with %s", (_, requires, secrets, missing) => {
    expect(missingService({ requires }, secrets)).toBe(missing);
  });

  it("has no service for no template", () => expect(missingService(null, [])).toBeNull());

  it.each<[Partial<KestaTemplateSummary>, string]>([
    [{}, "3 agents · 4 skills from skills.sh · 1 data source"],
    [{ plugins: [] }, "3 agents · 4 skills from skills.sh"],
    [{ plugins: undefined }, "3 agents · 4 skills from skills.sh · 1 data source"],
    [{ agents: [both.agents[0]!, both.agents[0]!], plugins: undefined }, "2 agents · 1 skills from skills.sh"],
    [{ agents: [both.agents[0]!] }, "1 agents · 1 skills from skills.sh · 1 data source"],
  ])("counts %o as %s", (extra, text) => expect(templateCounts({ ...both, ...extra })).toBe(text));

  it("lists categories by first use and filters by them in catalogue order", () => {
    const list = [
      { ...both, id: "a", category: "Sales" },
      { ...both, id: "b", category: "Ops" },
      { ...both, id: "c", category: "Sales" },
    ];
    expect(categoriesOf(list)).toEqual(["All", "Sales", "Ops"]);
    expect(templatesIn(list, "Sales").map((t) => t.id)).toEqual(["a", "c"]);
    expect(templatesIn(list, "All").map((t) => t.id)).toEqual(["a", "b", "c"]);
    expect(templatesIn(list, "Design")).toEqual([]);
  });
});

describe("templates page", () => {
  it("asks one agent only for the keys its skills use, and imports a plain agent at once", async () => {
    const imp = vi.spyOn(api, "importKestaTemplate").mockResolvedValue(result({ threadId: "t1" }));
    renderPage([both]);
    await openDetail("Sales floor");
    fireEvent.click(screen.getByRole("button", { name: "Import Wes only" }));
    await settle();
    expect(imp).toHaveBeenCalledWith("sales", "writer");
    expect(screen.getByText("Imported Wes into “Sales floor”.")).toBeTruthy();
    expect(screen.getByText("2 new skills installed, 1 already in your library.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Open Wes" }).getAttribute("href")).toBe("/chat/t1");

    fireEvent.click(screen.getByRole("button", { name: "Import Rae only" }));
    expect(screen.getByLabelText("treg API key")).toBeTruthy();
    // The key page opens at the site's root, the address the shell's allow-list admits.
    const tab = { opener: {}, location: { href: "" }, close: vi.fn() };
    vi.spyOn(window, "open").mockReturnValue(tab as unknown as Window);
    fireEvent.click(screen.getByRole("button", { name: "Get an API key at treg.io" }));
    await settle();
    expect(tab.location.href).toBe("https://treg.io/");
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    await settle();
    expect(imp).toHaveBeenLastCalledWith("sales", "research");
  });

  it("moves from the treg step to the Vapi step as keys are saved, then continues", async () => {
    const saved: SecretStatus[] = [];
    vi.spyOn(api, "setSecret").mockImplementation(async (name) => {
      saved.push(key(name, true));
      return { secrets: [...saved] };
    });
    const imp = vi.spyOn(api, "importKestaTemplate").mockRejectedValue(new ApiError(409, "busy", ["Another import is running."]));
    renderPage([both]);
    await openDetail("Sales floor");
    fireEvent.click(screen.getByRole("button", { name: "Import kesta" }));
    fireEvent.change(screen.getByLabelText("treg API key"), { target: { value: "  tk  " } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(api.setSecret).toHaveBeenCalledWith("TREG_API_KEY", "tk");
    expect((screen.getByLabelText("Vapi API key") as HTMLInputElement).value).toBe("");
    fireEvent.change(screen.getByLabelText("Vapi API key"), { target: { value: "vk" } });
    fireEvent.submit(screen.getByLabelText("Vapi API key"));
    await settle();
    expect(screen.getByText("treg connected")).toBeTruthy();
    expect(imp).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Continue import" }));
    await settle();
    expect(imp).toHaveBeenCalledWith("sales", undefined);
    expect(screen.getByRole("alert").textContent).toBe("Import failed: Another import is running.");
  });

  it("moves through the category chips with the arrow keys, Home and End, one tab stop for all", async () => {
    renderPage([
      { ...both, id: "a", name: "Alpha", category: "Sales" },
      { ...both, id: "b", name: "Beta", category: "Ops" },
    ]);
    await settle();
    const tabs = () => screen.getAllByRole("tab");
    const chosen = () => tabs().find((t) => t.getAttribute("aria-selected") === "true")!.textContent;
    tabs()[0]!.focus();
    for (const [key, name] of [["ArrowRight", "Sales"], ["ArrowRight", "Ops"], ["ArrowRight", "All"], ["ArrowLeft", "Ops"], ["Home", "All"], ["End", "Ops"]]) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([chosen(), document.activeElement?.textContent]).toEqual([name, name]);
    }
    expect(tabs().map((t) => t.tabIndex)).toEqual([-1, -1, 0]);
    expect(screen.queryByText("Alpha")).toBeNull();
    expect(screen.getByText("Beta")).toBeTruthy();
  });

  it("shows the data sources left to connect, and none when all are connected", async () => {
    const imp = vi
      .spyOn(api, "importKestaTemplate")
      .mockResolvedValueOnce(result({ plugins: [{ ref: "github@market", status: "connected" }] }))
      .mockResolvedValueOnce(
        result({ failures: [{ bot: "Wes", skill: "acme/skills/copy", error: "not found" }], plugins: [{ ref: "github@market", status: "needs_token" }] }),
      );
    useApp.setState({ secrets: [key("TREG_API_KEY", true), key("VAPI_API_KEY", true, "env")] });
    renderPage([both]);
    await openDetail("Sales floor");
    fireEvent.click(screen.getByRole("button", { name: "Import kesta" }));
    await settle();
    expect(screen.getByText("Imported 1 agents into “Sales floor”.")).toBeTruthy();
    expect(screen.queryByText("Connect data sources")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Import again" }));
    await settle();
    expect(imp).toHaveBeenCalledTimes(2);
    expect(screen.getByText("1 skill couldn't be installed")).toBeTruthy();
    expect(screen.getByText("Connect data sources")).toBeTruthy();
  });
});
