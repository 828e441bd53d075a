import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { PluginsState } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { UNREACHABLE } from "../../lib/failure";
import { plugin } from "./fixtures.testdata";
import { PluginsLibrary } from "./PluginsLibrary";
import { filterPlugins, groupByCategory, REPO_PATTERN } from "./usePluginsLibrary";

afterEach(() => vi.restoreAllMocks());
const settle = () => act(async () => {});

describe("finding and grouping", () => {
  const list = [
    plugin({ ref: "a", label: "Alpha", category: "beta", tags: ["Forecast"] }),
    plugin({ ref: "b", label: "Bravo", category: "Apps", description: "Reads mail." }),
    plugin({ ref: "c", label: "Charlie", category: "apps" }),
    plugin({ ref: "d", label: "Delta", category: "Apps" }),
  ];

  it.each([
    ["", ["a", "b", "c", "d"]],
    ["  forecast ", ["a"]],
    ["MAIL", ["b"]],
    ["apps", ["b", "c", "d"]],
    ["zzz", []],
  ])("search %j finds %j", (search, refs) => expect(filterPlugins(list, search).map((p) => p.ref)).toEqual(refs));

  it("sorts categories in locale order and keeps the server's order inside each", () => {
    const groups = groupByCategory([plugin({ ref: "x", category: "Beta" }), ...list]);
    expect(groups.map(([c, ps]) => [c, ps.map((p) => p.ref)])).toEqual([
      ["apps", ["c"]],
      ["Apps", ["b", "d"]],
      ["beta", ["a"]],
      ["Beta", ["x"]],
    ]);
  });

  it.each([
    ["owner/repo", true],
    ["my_org.x/re-po.2", true],
    ["owner", false],
    ["a/b/c", false],
    ["ówner/repo", false],
    ["/repo", false],
  ])("repository %j may be added: %s", (text, ok) => expect(REPO_PATTERN.test(text)).toBe(ok));
});

describe("PluginsLibrary", () => {
  const loaded: PluginsState = {
    marketplaces: [
      { name: "Built", repo: "acme/built", builtIn: true },
      { name: "extra", repo: "me/extra", builtIn: false, error: "Couldn't read it." },
    ],
    plugins: [
      plugin({ ref: "g", label: "GitHub", category: "Dev", installed: true }),
      plugin({ ref: "w", label: "Weather", category: "Data", installed: false, tags: ["forecast"] }),
      plugin({ ref: "s", label: "Screen", category: "Data", installed: false, status: "unsupported" }),
    ],
  };

  async function show(state: PluginsState = loaded) {
    vi.spyOn(api, "plugins").mockResolvedValue(state);
    render(<PluginsLibrary />);
    await settle();
  }
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
  const repoField = () => screen.getByLabelText("Marketplace repository") as HTMLInputElement;

  it("shows marketplaces and grouped plugins with the actions that fit them", async () => {
    await show();
    const markets = within(screen.getByRole("region", { name: "Marketplaces" }));
    expect(markets.getByText("Built in")).toBeTruthy();
    expect(markets.getByText("Couldn't read it.")).toBeTruthy();
    expect(markets.queryByRole("button", { name: "Remove marketplace acme/built" })).toBeNull();
    const headings = screen.getAllByRole("heading", { level: 4 }).map((h) => h.textContent);
    expect(headings).toEqual(["Data", "Dev"]);
    expect(screen.getByRole("button", { name: "Remove GitHub" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add Weather" })).toBeTruthy();
    // Not added yet, but already connectable; an unsupported one gets no Add.
    expect(screen.getByRole("button", { name: "Connect Weather" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Add Screen" })).toBeNull();
  });

  it("filters by tag and names a search without hits", async () => {
    await show();
    const search = screen.getByLabelText("Search plugins");
    fireEvent.change(search, { target: { value: "Forecast" } });
    expect(screen.queryByText("GitHub")).toBeNull();
    expect(screen.getByText("Weather")).toBeTruthy();
    fireEvent.change(search, { target: { value: "  nothing here " } });
    expect(screen.getByText("Nothing matches “nothing here”.")).toBeTruthy();
  });

  it.each([
    ["loading", () => new Promise<PluginsState>(() => {}), "Loading plugins…"],
    ["failed", () => Promise.reject(new TypeError("Failed to fetch")), `Couldn't load plugins: ${UNREACHABLE}`],
    ["empty", async () => ({ marketplaces: [], plugins: [] }), "No plugins yet. Add a marketplace above."],
  ])("the %s list", async (_n, answer, text) => {
    vi.spyOn(api, "plugins").mockImplementation(answer);
    render(<PluginsLibrary />);
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    // The marketplace controls stay usable.
    fireEvent.change(repoField(), { target: { value: "a/b" } });
    expect(button("Add marketplace").disabled).toBe(false);
  });

  it("adds a marketplace by button only for owner/repo, by Enter for any text, and shows the server's refusal", async () => {
    await show();
    const add = vi.spyOn(api, "addMarketplace");
    add.mockResolvedValueOnce({ ...loaded, marketplaces: [...loaded.marketplaces, { name: "new", repo: "me/new", builtIn: false }] });
    add.mockRejectedValueOnce(new ApiError(400, "invalid", ["repo must be owner/repository"]));

    fireEvent.change(repoField(), { target: { value: "no-slash" } });
    expect(button("Add marketplace").disabled).toBe(true);
    fireEvent.change(repoField(), { target: { value: " me/new " } });
    fireEvent.click(button("Add marketplace"));
    await settle();
    expect(add).toHaveBeenLastCalledWith("me/new");
    expect(repoField().value).toBe("");
    expect(screen.getByText("me/new")).toBeTruthy();

    fireEvent.change(repoField(), { target: { value: "no-slash" } });
    fireEvent.keyDown(repoField(), { key: "Enter" });
    await settle();
    expect(add).toHaveBeenLastCalledWith("no-slash");
    expect(screen.getByRole("alert").textContent).toBe("repo must be owner/repository");
    expect(repoField().value).toBe("no-slash");
  });

  it("disables every action while one runs, and puts an added plugin in place", async () => {
    await show();
    let done!: (v: { plugin: ReturnType<typeof plugin> }) => void;
    vi.spyOn(api, "addPlugin").mockImplementation(() => new Promise((r) => (done = r)));
    fireEvent.click(button("Add Weather"));
    await settle();
    expect(button("Remove GitHub").getAttribute("aria-disabled")).toBe("true");
    expect(button("Refresh plugins").getAttribute("aria-disabled")).toBe("true");
    done({ plugin: plugin({ ref: "w", label: "Weather", category: "Data", installed: true, status: "connected" }) });
    await settle();
    expect(button("Remove Weather").disabled).toBe(false);
    expect(button("Disconnect Weather")).toBeTruthy();
  });
});
