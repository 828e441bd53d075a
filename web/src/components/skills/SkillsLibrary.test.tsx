import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Skill, SkillInput } from "@tolvane/wire";
import { ApiError, api } from "../../lib/api";
import { ADVICE, UNREACHABLE, UNREACHABLE_ADVICE } from "../../lib/failure";
import { checkName, nameExists, SkillEditor } from "./SkillEditor";
import { sourceOf } from "./SkillImport";
import { SkillsLibrary } from "./SkillsLibrary";

const settle = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

afterEach(() => vi.restoreAllMocks());

describe("SkillEditor", () => {
  // The stand-in's rule for names, so that a refusal reads as the server's would.
  const REFUSED = "name must be lowercase words joined by dashes";
  const NAME = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
  let save: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    save = vi.fn(async (name: string, body: { description: string; body: string }) => {
      if (!NAME.test(name) || name.length > 64) throw new ApiError(400, "invalid", [REFUSED]);
      return { skill: { name, ...body, source: "user" } as Skill };
    });
    vi.spyOn(api, "saveSkill").mockImplementation(save as typeof api.saveSkill);
  });

  function edit(skill: SkillInput = { name: "", description: "", body: "" }, isNew = true) {
    const onDone = vi.fn();
    render(<SkillEditor skill={skill} isNew={isNew} existingNames={["taken"]} onDone={onDone} />);
    return onDone;
  }

  it.each([
    ["spaces only", "   ", null, checkName("")],
    ["a dot", " . ", null, checkName(".")],
    ["two dots", "..", null, checkName("..")],
    ["a name in use", "taken", null, nameExists("taken")],
    ["inner spaces", "my skill", "my skill", REFUSED],
    ["capitals", "Weekly-Report", "weekly-report", null],
    ["padding", "  notes  ", "notes", null],
    ["64 characters", "a".repeat(64), "a".repeat(64), null],
    ["65 characters", "a".repeat(65), "a".repeat(65), REFUSED],
  ])("a name of %s", async (_case, typed, sent, line) => {
    const onDone = edit();
    type("Skill name", typed);
    type("When to use it", "Weekly.");
    fireEvent.click(button("Save"));
    await settle();
    expect(save.mock.calls.map((c) => c[0])).toEqual(sent === null ? [] : [sent]);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(line);
    expect(onDone).toHaveBeenCalledTimes(line === null ? 1 : 0);
  });

  it("enables Save only with a name and a description that is not blank, capped at 1,024 characters", () => {
    edit();
    expect(button("Save").disabled).toBe(true);
    type("Skill name", "x");
    type("When to use it", "   ");
    expect(button("Save").disabled).toBe(true);
    type("When to use it", "When asked.");
    expect(button("Save").disabled).toBe(false);
    expect(field("When to use it").maxLength).toBe(1024);
  });

  it("lower-cases a typed letter without moving the caret", () => {
    edit();
    const input = field("Skill name");
    type("Skill name", "ab");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setValue.call(input, "aCb");
    input.setSelectionRange(2, 2);
    fireEvent.input(input);
    expect(input.value).toBe("acb");
    expect([input.selectionStart, input.selectionEnd]).toEqual([2, 2]);
  });

  it("keeps an existing skill's name fixed and shows another failure's message", async () => {
    save.mockRejectedValueOnce(new ApiError(500, "boom"));
    edit({ name: "notes", description: "d", body: "b" }, false);
    expect(screen.getByRole("heading", { name: "Edit notes" })).toBeTruthy();
    expect(field("Skill name").disabled).toBe(true);
    type("Instructions", "new body");
    fireEvent.click(button("Save"));
    await settle();
    expect(save).toHaveBeenCalledWith("notes", { description: "d", body: "new body" });
    expect(screen.getByRole("alert").textContent).toBe(`boom${ADVICE.internal}`);
  });
});

describe("import source", () => {
  it.each([
    ["https://github.com/o/r/SKILL.md", { url: "https://github.com/o/r/SKILL.md" }],
    ["  https://x.test/a  ", { url: "https://x.test/a" }],
    ["HTTPS://x.test/a", { text: "HTTPS://x.test/a" }],
    ["\n---\nname: x\n---\nBody\n", { text: "---\nname: x\n---\nBody" }],
  ])("%j is sent as %j", (text, body) => expect(sourceOf(text)).toEqual(body));
});

describe("SkillsLibrary", () => {
  let list: Skill[];
  beforeEach(() => {
    list = [
      { name: "weekly", description: "Each Friday.", body: "# W", source: "bot" },
      { name: "triage", description: "Mail.", body: "# T", source: "import" },
      { name: "mine", description: "Mine.", body: "# M", source: "user" },
    ];
    vi.spyOn(api, "skills").mockImplementation(async () => ({ skills: [...list] }));
  });
  async function show() {
    render(<SkillsLibrary />);
    await settle();
  }

  it("lists skills with their source, deletes at once and reloads, and changes nothing when that fails", async () => {
    const del = vi.spyOn(api, "deleteSkill").mockImplementation(async (name) => {
      list = list.filter((s) => s.name !== name);
    });
    await show();
    expect(["learned", "imported", "yours"].map((t) => screen.getAllByText(t).length)).toEqual([1, 1, 1]);
    fireEvent.click(button("Delete weekly"));
    await settle();
    expect(del).toHaveBeenCalledWith("weekly");
    expect(screen.queryByText("weekly")).toBeNull();

    del.mockRejectedValueOnce(new ApiError(404, "not_found"));
    fireEvent.click(button("Delete mine"));
    await settle();
    expect(screen.getByText("mine")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says so when empty, also after a failed load", async () => {
    vi.spyOn(api, "skills").mockRejectedValue(new Error("down"));
    await show();
    expect(screen.getByText("No skills yet.")).toBeTruthy();
  });

  it("refuses a new skill under a name in the library, and saves an edit of it", async () => {
    const save = vi.spyOn(api, "saveSkill").mockResolvedValue({ skill: list[2]! });
    await show();
    fireEvent.click(button("New skill"));
    type("Skill name", "Mine");
    type("When to use it", "Other.");
    fireEvent.click(button("Save"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(nameExists("mine"));
    expect(save).not.toHaveBeenCalled();

    fireEvent.click(button("Cancel"));
    await settle();
    fireEvent.click(button("Edit mine"));
    fireEvent.click(button("Save"));
    await settle();
    expect(save).toHaveBeenCalledWith("mine", { description: "Mine.", body: "# M" });
    expect(screen.getByRole("heading", { name: "Skills" })).toBeTruthy();
  });

  it("previews an import, drops the preview on an edit, and saves it back to the list", async () => {
    vi.spyOn(api, "previewSkill").mockResolvedValue({
      skill: { name: "mine", description: "Imported.", body: "# New" },
      exists: true,
    });
    const imp = vi.spyOn(api, "importSkill");
    imp.mockRejectedValueOnce(new ApiError(400, "invalid"));
    imp.mockResolvedValueOnce({ skill: { ...list[2]!, source: "import" } });
    await show();
    fireEvent.click(button("Import SKILL.md"));
    const source = field("SKILL.md or link");
    expect(button("Preview").disabled).toBe(true);
    fireEvent.change(source, { target: { value: "---\nname: mine\n---\n# New" } });
    fireEvent.click(button("Preview"));
    await settle();
    expect(screen.getByText("replaces existing")).toBeTruthy();

    fireEvent.change(source, { target: { value: "---\nname: mine\n---\n# Newer" } });
    expect(screen.queryByText("replaces existing")).toBeNull();
    fireEvent.click(button("Preview"));
    await settle();
    fireEvent.click(button("Save skill"));
    await settle();
    // A failed import keeps the preview and says why; the second try returns to the list.
    expect(screen.getByText("replaces existing")).toBeTruthy();
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(button("Save skill"));
    await settle();
    expect(imp).toHaveBeenLastCalledWith({ name: "mine", description: "Imported.", body: "# New" });
    expect(screen.getByRole("heading", { name: "Skills" })).toBeTruthy();
    expect(api.skills).toHaveBeenCalledTimes(2);
  });

  it("drops a preview answered after the text changed", async () => {
    await show();
    vi.useFakeTimers();
    try {
      vi.spyOn(api, "previewSkill").mockImplementation(
        () =>
          new Promise((resolve) =>
            setTimeout(() => resolve({ skill: { name: "old", description: "Old.", body: "# Old" }, exists: true }), 500),
          ),
      );
      fireEvent.click(button("Import SKILL.md"));
      const source = field("SKILL.md or link");
      fireEvent.change(source, { target: { value: "---\nname: old\n---\n# Old" } });
      fireEvent.click(button("Preview"));
      await act(async () => vi.advanceTimersByTime(100));
      fireEvent.change(source, { target: { value: "---\nname: new\n---\n# New" } });
      await act(async () => vi.advanceTimersByTime(500));
      expect(screen.queryByText("replaces existing")).toBeNull();
      expect(screen.queryByText("Old.")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [new ApiError(400, "invalid", ["That address could not be read; paste the text instead."]), "That address could not be read; paste the text instead."],
    [new ApiError(400, "invalid"), `invalid${ADVICE.invalid}`],
    [new TypeError("Failed to fetch"), `${UNREACHABLE}${UNREACHABLE_ADVICE}`],
  ])("shows a failed preview's issues, else its message: %s", async (failure, line) => {
    vi.spyOn(api, "previewSkill").mockRejectedValue(failure);
    await show();
    fireEvent.click(button("Import SKILL.md"));
    fireEvent.change(field("SKILL.md or link"), { target: { value: "https://x.test/SKILL.md" } });
    fireEvent.click(button("Preview"));
    await settle();
    expect(api.previewSkill).toHaveBeenCalledWith({ url: "https://x.test/SKILL.md" });
    expect(screen.getByRole("alert").textContent).toBe(line);
  });
});
