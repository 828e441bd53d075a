// The one modal dialog of the app: every dialog is one of these.
import { useLayoutEffect, useRef, type DialogHTMLAttributes, type MouseEvent, type PointerEvent } from "react";
import { firstFocus, focusedElement, restoreFocus } from "./focus";
import { useEscapeLayer } from "./layers";
import { useFocusSuccessor } from "./successor";
import { moduleState } from "../../lib/moduleState";

export interface ModalProps extends Omit<DialogHTMLAttributes<HTMLDialogElement>, "onClose" | "onCancel" | "open"> {
  /**
   * Which dialog this is. One dialog of a kind is shown at a time: another
   * of the kind, opened while one is shown, closes at once (its `onClose`)
   * and the one shown keeps its fields and takes the focus.
   */
  kind: string;
  /** Every way of closing (Escape, the dialog's own close) calls it once; the owner then removes the dialog. */
  onClose(): void;
  /** A press on the backdrop closes it; only a press that starts and ends there. */
  closeOnBackdrop?: boolean;
}

/** The dialogs shown, by kind. */
const state = moduleState(() => ({ shown: new Map<string, HTMLDialogElement>() }));

const outside = (dialog: HTMLDialogElement, x: number, y: number): boolean => {
  const r = dialog.getBoundingClientRect();
  return x < r.left || x > r.right || y < r.top || y > r.bottom;
};

/**
 * A dialog element shown modally as it mounts, before anything in it takes
 * the focus; then the focus goes to its control marked `data-autofocus` (or
 * its first field). Escape closes it only when no inner layer (a picker, a
 * menu, a list) took the key. When it goes away the focus goes back to the
 * control that had it before, if that is still in the page. A control of
 * the dialog that goes leaves the focus in the dialog.
 */
export function Modal({ kind, onClose, closeOnBackdrop = false, children, onPointerDown, onClick, ...rest }: ModalProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const latestClose = useRef(onClose);
  const closed = useRef(false);
  const pressedBackdrop = useRef(false);
  // Read while rendering: a field of the dialog may take the focus before its effects run.
  const opener = useRef<HTMLElement | null | undefined>(undefined);
  if (opener.current === undefined) opener.current = focusedElement();
  useLayoutEffect(() => {
    latestClose.current = onClose;
  });

  const requestClose = () => {
    if (closed.current) return;
    closed.current = true;
    latestClose.current();
    // An owner that keeps the dialog shown may be closed again.
    queueMicrotask(() => {
      closed.current = false;
    });
  };

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const held = state.shown.get(kind);
    if (held && held !== dialog && held.isConnected) {
      // Never shown: the one of its kind that is takes the focus instead.
      if (!held.contains(document.activeElement)) firstFocus(held)?.focus();
      requestClose();
      return;
    }
    state.shown.set(kind, dialog);
    const from = opener.current ?? null;
    closed.current = false;
    if (!dialog.open) {
      try {
        dialog.showModal();
      } catch {
        dialog.setAttribute("open", "");
      }
    }
    firstFocus(dialog)?.focus();
    return () => {
      if (state.shown.get(kind) === dialog) state.shown.delete(kind);
      // Closed first: while the dialog is modal the rest of the page is inert and takes no focus.
      if (dialog.open) {
        closed.current = true;
        try {
          dialog.close();
        } catch {
          dialog.removeAttribute("open");
        }
      }
      const focus = document.activeElement;
      if (focus === null || focus === document.body || dialog.contains(focus)) restoreFocus(from);
    };
    // A dialog's kind does not change while it is shown.
  }, [kind]);

  useEscapeLayer(true, requestClose);
  // A control of the dialog disabled while its request runs, or replaced,
  // leaves the focus in the dialog (see `useFocusSuccessor`).
  useFocusSuccessor(ref);

  return (
    <dialog
      ref={ref}
      data-focus-region="dialog"
      {...rest}
      // The events of a dialog nested in this one travel through it in React: only its own count.
      onCancel={(e) => {
        if (e.target !== e.currentTarget) return;
        e.preventDefault();
        requestClose();
      }}
      // A close event that finds the dialog open again is an old one (it was shown anew since).
      onClose={(e) => {
        if (e.target === e.currentTarget && !e.currentTarget.open) requestClose();
      }}
      onPointerDown={(e: PointerEvent<HTMLDialogElement>) => {
        const dialog = ref.current;
        pressedBackdrop.current = !!dialog && e.target === dialog && outside(dialog, e.clientX, e.clientY);
        onPointerDown?.(e);
      }}
      onClick={(e: MouseEvent<HTMLDialogElement>) => {
        const dialog = ref.current;
        const onBackdrop = !!dialog && e.target === dialog && outside(dialog, e.clientX, e.clientY);
        if (closeOnBackdrop && onBackdrop && pressedBackdrop.current) requestClose();
        pressedBackdrop.current = false;
        onClick?.(e);
      }}
    >
      {children}
    </dialog>
  );
}
