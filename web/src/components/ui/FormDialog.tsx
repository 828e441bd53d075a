// The body every form dialog shares: a title row with its close button, the
// form that scrolls inside the dialog while the title and buttons stay in
// the window, the error line and the Cancel/submit row.
import { useId, type FormEvent, type ReactNode } from "react";
import { Loader2, X } from "lucide-react";
import { ErrorLine } from "./ErrorLine";
import { Modal } from "./Modal";
import { busyButton } from "./successor";

export interface FormButtonsProps {
  onCancel(): void;
  /** The submit button's text; `busyLabel` replaces it (with a spinner) while the request runs. */
  label: string;
  busyLabel?: string;
  busy: boolean;
  disabled: boolean;
  /** The form the submit button sends when it stands outside it. */
  form?: string;
}

/**
 * Cancel and the submit button, at the end of their row (a flex row, whose
 * box a model picker's panel keeps clear of). While the request runs the
 * submit button keeps the focus and ignores presses.
 */
export function FormButtons({ onCancel, label, busyLabel, busy, disabled, form }: FormButtonsProps) {
  const waiting = busy && busyLabel !== undefined;
  return (
    <>
      <button type="button" onClick={onCancel} className="btn btn-secondary ml-auto">
        Cancel
      </button>
      {/* Busy, it keeps the focus (see `busyButton`). */}
      <button type="submit" form={form} {...busyButton(busy, disabled)} className="btn btn-primary">
        {waiting && <Loader2 aria-hidden="true" className="size-4 animate-spin" />}
        {waiting ? busyLabel : label}
      </button>
    </>
  );
}

/**
 * The one look of a form dialog, in two widths: "narrow" for a short form of
 * single fields, "wide" for a form with fields side by side. Both leave a
 * margin on a narrow window.
 */
const LOOK = {
  narrow: "surface-float m-auto w-[min(34rem,calc(100vw-2rem))] rounded-2xl p-0 text-fg backdrop:bg-black/50",
  wide: "surface-float m-auto w-[min(40rem,calc(100vw-2rem))] rounded-2xl p-0 text-fg backdrop:bg-black/50",
} as const;

export interface FormDialogProps {
  /** Which dialog this is: one of a kind is shown at a time (see `Modal`). */
  kind: string;
  title: ReactNode;
  /** The form's error line and whether it is sending (see `useFormDraft`). */
  form: { error: unknown; errorLead?: string; busy: boolean };
  /** The submit button: its text, its text while sending, whether it is disabled. */
  submit: Pick<FormButtonsProps, "label" | "busyLabel" | "disabled">;
  onClose(): void;
  onSubmit(e: FormEvent): void;
  /** How wide the dialog is; "wide" unless said. */
  width?: keyof typeof LOOK;
  /** The form's fields, the first one marked `data-autofocus`. */
  children: ReactNode;
  /**
   * Controls below the fields that hold forms of their own, so they cannot
   * stand inside this one; the submit button still points at it.
   */
  after?: ReactNode;
  /** What stands at the start of the button row (a delete, say). */
  actions?: ReactNode;
}

export function FormDialog({ kind, title, form, submit, onClose, onSubmit, width = "wide", children, after, actions }: FormDialogProps) {
  const titleId = useId();
  const formId = useId();
  return (
    <Modal kind={kind} onClose={onClose} aria-labelledby={titleId} className={LOOK[width]}>
      <div className="flex min-h-0 flex-col">
        <div className="flex items-center gap-2 px-5 pt-4 pb-2">
          <h2
            id={titleId}
            title={typeof title === "string" ? title : undefined}
            className="min-w-0 flex-1 truncate text-base font-semibold"
          >
            {title}
          </h2>
          <button type="button" aria-label="Close" onClick={onClose} className="icon-btn">
            <X aria-hidden="true" className="size-4" />
          </button>
        </div>
        <div className="dialog-body flex flex-col gap-4 px-5 py-3">
          <form id={formId} onSubmit={onSubmit} className="flex flex-col gap-4">
            {children}
          </form>
          {after}
          <ErrorLine error={form.error} lead={form.errorLead} />
        </div>
        {/* Where the row is short, the buttons go under what stands before them. */}
        <div className="flex flex-wrap items-center gap-2 border-t border-line px-5 py-3">
          {actions}
          <div className="ml-auto flex items-center gap-2">
            <FormButtons onCancel={onClose} form={formId} busy={form.busy} {...submit} />
          </div>
        </div>
      </div>
    </Modal>
  );
}
