// Where the focus goes when a dialog, panel or menu opens, and back to.

const FIELDS = 'input:not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="reset"]), textarea, select';
const CONTROLS =
  'button, a[href], input:not([type="hidden"]), textarea, select, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function usable(el: Element): el is HTMLElement {
  if (!(el instanceof HTMLElement)) return false;
  if ((el as HTMLButtonElement).disabled || el.closest("[inert], [hidden]") || el.getAttribute("aria-hidden") === "true") return false;
  return true;
}

/** The element's focusable controls, in document order. */
export function controlsIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll(CONTROLS)].filter(usable);
}

/**
 * The control that takes the focus when `root` opens: the one marked
 * `data-autofocus`, else the first field, else the first control other than
 * a close button (a key typed there would close what just opened).
 */
export function firstFocus(root: Element): HTMLElement | null {
  const marked = [...root.querySelectorAll("[data-autofocus]")].find(usable);
  if (marked) return marked;
  const field = [...root.querySelectorAll(FIELDS)].find(usable);
  if (field) return field;
  return controlsIn(root).find((el) => el.getAttribute("aria-label") !== "Close") ?? null;
}

/** The element that has the focus now (to give it back later), or null for none. */
export function focusedElement(): HTMLElement | null {
  const el = document.activeElement;
  return el instanceof HTMLElement && el !== document.body ? el : null;
}

/** Gives the focus back to `opener` if it is still in the page. */
export function restoreFocus(opener: HTMLElement | null): void {
  if (opener && opener.isConnected) opener.focus({ preventScroll: true });
}
