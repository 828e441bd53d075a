import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import type { ApprovalMode } from "@tolvane/wire";
import { AppLogo } from "./AppLogo";
import { Field } from "./Field";
import { BotAvatar } from "./BotAvatar";
import { KestaIcon } from "./KestaIcon";
import { PermissionsSection } from "./PermissionsSection";
import { RichText } from "./RichText";
import { useDismiss } from "./useDismiss";

describe("useDismiss", () => {
  // A menu whose trigger sits inside the dismissal region, as the hook asks.
  function Menu({ onDismiss }: { onDismiss?: () => void }) {
    const ref = useRef<HTMLDivElement>(null);
    const [open, setOpen] = useState(false);
    useDismiss(ref, open, () => {
      onDismiss?.();
      setOpen(false);
    });
    return (
      <div>
        <div ref={ref}>
          <button onClick={() => setOpen((o) => !o)}>Menu</button>
          {open && (
            <ul role="menu">
              <li>Item</li>
            </ul>
          )}
        </div>
        <p>Outside</p>
      </div>
    );
  }

  it("ignores presses inside and closes on a press outside", async () => {
    const user = userEvent.setup();
    render(<Menu />);
    await user.click(screen.getByText("Menu"));
    await user.click(screen.getByText("Item"));
    expect(screen.queryByRole("menu")).not.toBeNull();
    await user.click(screen.getByText("Outside"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on Escape pressed anywhere", async () => {
    const user = userEvent.setup();
    render(<Menu />);
    await user.click(screen.getByText("Menu"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("lets the trigger close the menu without reopening it", async () => {
    const user = userEvent.setup();
    const onDismiss = vi.fn();
    render(<Menu onDismiss={onDismiss} />);
    await user.click(screen.getByText("Menu"));
    await user.click(screen.getByText("Menu"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it("stops listening once closed and when its owner goes away", async () => {
    const onDismiss = vi.fn();
    function Probe({ open }: { open: boolean }) {
      const ref = useRef<HTMLDivElement>(null);
      useDismiss(ref, open, onDismiss);
      return <div ref={ref}>inside</div>;
    }
    const add = vi.spyOn(document, "addEventListener");
    const remove = vi.spyOn(document, "removeEventListener");
    const { rerender, unmount } = render(<Probe open />);
    fireEvent.pointerDown(document.body);
    expect(onDismiss).toHaveBeenCalledTimes(1);

    rerender(<Probe open={false} />);
    fireEvent.pointerDown(document.body);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onDismiss).toHaveBeenCalledTimes(1);

    rerender(<Probe open />);
    unmount();
    fireEvent.pointerDown(document.body);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onDismiss).toHaveBeenCalledTimes(1);
    // Every listener added was taken away again.
    const added = add.mock.calls.filter(([type]) => type === "pointerdown" || type === "keydown");
    const removed = remove.mock.calls.filter(([type]) => type === "pointerdown" || type === "keydown");
    expect(removed.map((c) => c[1])).toEqual(expect.arrayContaining(added.map((c) => c[1])));
    add.mockRestore();
    remove.mockRestore();
  });

  it("does nothing while the element is not there", () => {
    const onDismiss = vi.fn();
    function Empty() {
      const ref = useRef<HTMLDivElement>(null);
      useDismiss(ref, true, onDismiss);
      return null;
    }
    render(<Empty />);
    fireEvent.pointerDown(document.body);
    expect(onDismiss).not.toHaveBeenCalled();
  });
});

describe("AppLogo", () => {
  it("falls back to the initial when the image fails, and does not try it again", () => {
    const { container, rerender } = render(<AppLogo name="github" logo="https://example.com/gh.png" />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("https://example.com/gh.png");
    expect(img.className).toContain("size-8");
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("G");
    rerender(<AppLogo name="github" logo="https://example.com/gh.png" size={10} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.firstElementChild!.className).toContain("size-10");
  });

  it("shows the initial when there is no logo", () => {
    const { container } = render(<AppLogo name="  slack" />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("S");
  });
});

describe("BotAvatar", () => {
  const bot = { name: "  nova", color: "teal", activity: "idle" } as const;

  it("shows the upper-cased first character of the trimmed name on the bot's colour", () => {
    const { container } = render(<BotAvatar bot={bot} />);
    const wrapper = container.firstElementChild!;
    expect(wrapper.classList.contains("bot-teal")).toBe(true);
    const letter = wrapper.querySelector("[aria-hidden=true]")!;
    expect(letter.textContent).toBe("N");
    expect(container.querySelector("[data-working-dot]")).toBeNull();
  });

  it("shows the picture instead of the initial", () => {
    const { container } = render(<BotAvatar bot={{ ...bot, avatarUrl: "https://example.com/n.png" }} size="lg" />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("https://example.com/n.png");
    expect(img.getAttribute("alt")).toBe("");
    expect(container.textContent).toBe("");
  });

  it.each([
    ["working", true],
    ["waiting-on-you", false],
    ["idle", false],
  ] as const)("activity %s shows the working dot: %s", (activity, dot) => {
    const { container } = render(<BotAvatar bot={{ ...bot, activity }} size="xs" />);
    expect(container.querySelector("[data-working-dot]") !== null).toBe(dot);
  });
});

describe("KestaIcon", () => {
  it("shows a different glyph for a known key than the generic one for any other key", () => {
    const glyph = (name: string) => render(<KestaIcon name={name} />).container.querySelector("svg")!.innerHTML;
    const generic = glyph("no-such-icon");
    expect(glyph("rocket")).not.toBe(generic);
    expect(glyph("constructor")).toBe(generic);
  });
});

describe("PermissionsSection", () => {
  it("offers the four modes in order and reports the chosen one", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    function Host() {
      const [mode, setMode] = useState<ApprovalMode>("full");
      return (
        <PermissionsSection
          value={mode}
          onChange={(m) => {
            onChange(m);
            setMode(m);
          }}
        />
      );
    }
    render(<Host />);
    expect(screen.getByRole("group", { name: "Approvals" })).not.toBeNull();
    const radios = screen.getAllByRole<HTMLInputElement>("radio");
    expect(radios.map((r) => r.value)).toEqual(["ask", "edits", "auto", "full"]);
    expect(radios.every((r) => r.name === "approval")).toBe(true);
    expect(radios.map((r) => r.checked)).toEqual([false, false, false, true]);

    await user.click(screen.getByText("Edits files on its own; asks before running commands."));
    expect(onChange).toHaveBeenCalledWith("edits");
    expect(radios.map((r) => r.checked)).toEqual([false, true, false, false]);
    expect(radios[1]!.closest("label")!.className).toContain("row-active");
    expect(radios[3]!.closest("label")!.className).not.toContain("row-active");
  });

  it("shows no card chosen without a value", () => {
    render(<PermissionsSection value={null} onChange={() => {}} />);
    expect(screen.getAllByRole<HTMLInputElement>("radio").some((r) => r.checked)).toBe(false);
  });
});

describe("RichText", () => {
  it("keeps plain text plain", () => {
    const { container } = render(<RichText text={"**not bold**\n  indented"} plain />);
    expect(container.querySelector("strong")).toBeNull();
    expect(container.textContent).toBe("**not bold**\n  indented");
  });

  it("shows the plain text first, then the rendered Markdown", async () => {
    const { container } = render(<RichText text="**bold** text" />);
    expect(container.textContent).toBe("**bold** text");
    // The first load of the renderer's module can take a while on a busy machine.
    expect((await screen.findByText("bold", {}, { timeout: 15_000 })).tagName).toBe("STRONG");
    expect(container.querySelector(".md")).not.toBeNull();
  });
});

describe("Field", () => {
  it("names its control by the label alone and describes it by the hint", () => {
    render(
      <>
        <Field label="Goal" hint="A measurable outcome the Commander works toward">
          <textarea />
        </Field>
        <Field label="Short description" hint="Optional">
          <input />
        </Field>
        <Field label="Name">
          <input />
        </Field>
      </>,
    );
    expect(screen.getByRole("textbox", { name: "Goal", description: "A measurable outcome the Commander works toward" })).toBeTruthy();
    expect(screen.getByRole("textbox", { name: "Short description", description: "Optional" })).toBeTruthy();
    expect(screen.getByRole("textbox", { name: "Name" }).hasAttribute("aria-describedby")).toBe(false);
  });
});

describe("ErrorLine", () => {
  it("shows the lead before the first text, one line per issue, advice last; nothing without a failure", async () => {
    const { ErrorLine } = await import("./ErrorLine");
    const { ApiError } = await import("../../lib/api");
    const { ADVICE } = await import("../../lib/failure");
    const { rerender, container } = render(<ErrorLine error={new ApiError(400, "invalid", ["a is wrong", "b is wrong"])} lead="Couldn't save" />);
    expect([...screen.getByRole("alert").children].map((c) => c.textContent)).toEqual(["Couldn't save: a is wrong", "b is wrong"]);
    rerender(<ErrorLine error={new ApiError(413, "body_too_large")} compact />);
    expect(screen.getByRole("alert").textContent).toBe(`body_too_large ${ADVICE.body_too_large}`);
    expect(screen.getByRole("alert").getAttribute("title")).toBe(`body_too_large ${ADVICE.body_too_large}`);
    rerender(<ErrorLine error={null} />);
    expect(container.innerHTML).toBe("");
  });
});
