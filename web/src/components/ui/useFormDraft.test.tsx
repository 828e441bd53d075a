import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { ErrorLine } from "./ErrorLine";
import { FormButtons } from "./FormDialog";
import { useFormDraft } from "./useFormDraft";

/** A form of one text field whose save is `request`, its answer handed to `done`. */
function Form({ request, done }: { request: (name: string) => Promise<string>; done: (answer: string) => void }) {
  const form = useFormDraft({ name: "" });
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        form.send(() => request(form.draft.name), done, "Couldn't save");
      }}
    >
      <input aria-label="Name" {...form.bind("name")} />
      <ErrorLine error={form.error} lead={form.errorLead} />
      <FormButtons onCancel={() => {}} label="Save" busyLabel="Saving…" busy={form.busy} disabled={false} />
    </form>
  );
}

/** A request whose answer the test gives. */
function pending() {
  let settle!: { resolve(v: string): void; reject(e: unknown): void };
  const request = vi.fn(() => new Promise<string>((resolve, reject) => (settle = { resolve, reject })));
  return { request, settle: () => settle };
}

const save = () => fireEvent.click(screen.getByRole("button", { name: /Sav/ }));

describe("useFormDraft", () => {
  it("sends once while a save waits; a failure shows its line and frees the form; a success keeps it busy", async () => {
    const { request, settle } = pending();
    const done = vi.fn();
    render(<Form request={request} done={done} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "ada" } });
    save();
    save();
    expect(request).toHaveBeenCalledTimes(1);
    expect(request).toHaveBeenCalledWith("ada");
    expect(screen.getByRole("button", { name: "Saving…" })).toBeTruthy();

    await act(async () => settle().reject("offline"));
    expect(screen.getByRole("alert").textContent).toBe("Couldn't save: offline");
    expect(screen.getByRole("button", { name: "Save" })).toBeTruthy();
    expect(done).not.toHaveBeenCalled();

    save();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => settle().resolve("saved"));
    expect(done).toHaveBeenCalledExactlyOnceWith("saved");
    // The form is on its way out: it stays busy and sends nothing more.
    expect(screen.getByRole("button", { name: "Saving…" })).toBeTruthy();
    save();
    expect(request).toHaveBeenCalledTimes(2);
  });

  it("an answer that comes after the form went reaches no handler", async () => {
    const { request, settle } = pending();
    const done = vi.fn();
    const { unmount } = render(<Form request={request} done={done} />);
    save();
    unmount();
    await act(async () => settle().resolve("late"));
    expect(done).not.toHaveBeenCalled();
  });
});
