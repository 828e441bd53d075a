// Where the focus goes when the control that has it is removed, hidden or
// disabled: never to the page's body (the next Tab would start at the top of
// the window, and typed text would go nowhere), and never to a bare container
// while a control is there, but to the nearest sensible control of the view
// it was in.
//
// One guard for the whole page (`startFocusGuard`, installed by the start).
// Every region of the frame is a scope by default: the sidebar, the main
// view, each panel and each dialog (`data-focus-region`, set by the frame and
// the panel and dialog primitives), and a view may mark a part of itself as
// a scope with a successor of its own (`useFocusSuccessor`). When the focused
// control goes and nothing else took the focus, the focus goes:
//   1. to the successor of the innermost scope around the lost control that
//      names one and is still in the page (the control that replaced the
//      lost one, the first control of a new step);
//   2. else, when the lost control's innermost scope is still shown and
//      holds no control any more (a card whose answers went as it settled),
//      to the first control after that scope, in view, in its region (the
//      reader goes on from the settled card, to the composer say, rather
//      than back to an older card's buttons);
//   3. else to the nearest control where the lost one was, within the shown
//      region it was in: in the innermost part of the page around it that is
//      still there, the control marked `data-autofocus` in what replaced it,
//      else the first control of what replaced it, else the next control
//      after its place, else the one before (so a region's first control
//      when the whole region changed). Only controls in view count
//      (drawn inside the window and every box that scrolls or clips them),
//      but for what replaced the lost control in its place: a control
//      scrolled out of sight (an older card's button on a phone) is no
//      successor while one in view is there. When none is in view, the
//      nearest one whatever its place;
//   4. else (no control at all) onto the heading of what shows now, else the
//      innermost region still in the page.
// Whatever the guard puts the focus on is then scrolled into view, by the
// least that shows it whole (`block: "nearest"`), never as a jump.
// Closing panels and dialogs give the focus back to their opener themselves
// (`usePanelFocus`, `Modal`), through the same `moveFocus`: the guard acts
// only when the focus is still lost after them.
//
// A busy button keeps the focus: it is `aria-disabled` while its request
// runs (`busyButton`), and the guard makes every `aria-disabled` control
// ignore presses.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { firstFocus, focusable } from "./focus";
import { moduleState } from "../../lib/moduleState";

interface SuccessorOptions {
  /** The control to take the focus in the scope, when it is there and usable; `lost` is the control that lost it. */
  successor?: (scope: HTMLElement, lost: HTMLElement) => HTMLElement | null | undefined;
}

interface Scope {
  element: HTMLElement;
  options: { current: SuccessorOptions };
}

/** One step of the path from the focused control up to the page: an element and its siblings then. */
interface Step {
  el: Element;
  prev: Element | null;
  next: Element | null;
}

/** The attribute that marks a region of the frame (its value names it: sidebar, main, panel, dialog). */
export const REGION = "data-focus-region";

/** How long a scope's successor may take to show after the focus moved near it. */
const SUCCESSOR_WAIT_MS = 3000;
/** How long a lost focus waits for something to take it. */
const RETRY_MS = 10_000;

const CONTROLS =
  'button, a[href], input:not([type="hidden"]), textarea, select, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** What the guard remembers; one per page. */
const guard = moduleState(() => ({
  scopes: new Map<HTMLElement, Scope>(),
  /** The focused control and the path up from it, as they were when it took the focus. */
  held: null as { control: HTMLElement; path: Step[] } | null,
  /**
   * A scope whose successor was not there yet when the focus moved to a
   * control near the lost one: while the focus stays on that control (for a
   * moment), it goes on to the successor as soon as it shows.
   */
  pending: null as { scope: Scope; on: HTMLElement; lost: HTMLElement; until: number } | null,
  /** A lost focus that found nothing to take it yet (see `handOn`). */
  retry: null as { control: HTMLElement; path: Step[]; on: HTMLElement | null; until: number } | null,
  /** Where the guard last put a lost focus. */
  placed: null as Element | null,
}));

/**
 * The guard's watch on a document, made once per document: it outlives a
 * reset of what the guard remembers (between tests), as its listeners do.
 */
const watched = new WeakMap<Document, MutationObserver>();

/** Where the guard last put a lost focus (so that a view's own focus rule may tell it from a person's choice). */
export function guardPlaced(): Element | null {
  return guard.placed;
}

/** Focuses the first of `candidates` that takes the focus; answers it, or null when none did. */
export function moveFocus(...candidates: (HTMLElement | null | undefined)[]): HTMLElement | null {
  for (const el of candidates) {
    if (!el || !el.isConnected || !focusable(el)) continue;
    el.focus({ preventScroll: true });
    if (document.activeElement === el) return el;
  }
  return null;
}

/** Whether the held control has lost the focus to nothing: the body has it, or the control can no longer hold it. */
function lost(control: HTMLElement): boolean {
  const active = document.activeElement;
  if (active === null || active === document.body) return true;
  return active === control && (!control.isConnected || !focusable(control));
}

const controlsOf = (root: Element): HTMLElement[] =>
  [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter((el) => el.getAttribute("aria-hidden") !== "true" && focusable(el));

const before = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !a.contains(b);

/**
 * Whether `el` shows at least in part: inside the window and inside every
 * box around it that scrolls or clips.
 */
function inView(el: Element): boolean {
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return false;
  let left = Math.max(r.left, 0);
  let top = Math.max(r.top, 0);
  let right = Math.min(r.right, window.innerWidth);
  let bottom = Math.min(r.bottom, window.innerHeight);
  for (let at = el.parentElement; at && at !== document.body && right > left && bottom > top; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.position === "fixed") break;
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const b = at.getBoundingClientRect();
    left = Math.max(left, b.left);
    top = Math.max(top, b.top);
    right = Math.min(right, b.right);
    bottom = Math.min(bottom, b.bottom);
  }
  return right > left && bottom > top;
}

/** Whether `el` shows whole: nothing of it scrolled or clipped away. */
function wholeInView(el: Element): boolean {
  const r = el.getBoundingClientRect();
  for (let at = el.parentElement; at && at !== document.body; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.position === "fixed") break;
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const b = at.getBoundingClientRect();
    if (r.left < b.left - 1 || r.top < b.top - 1 || r.right > b.right + 1 || r.bottom > b.bottom + 1) return false;
  }
  return r.left >= -1 && r.top >= -1 && r.right <= window.innerWidth + 1 && r.bottom <= window.innerHeight + 1;
}

/** Scrolls the control the guard placed the focus on into view, by the least that shows it whole. */
function reveal(el: Element | null): void {
  if (!(el instanceof HTMLElement) || el === document.body || wholeInView(el)) return;
  el.scrollIntoView?.({ block: "nearest", inline: "nearest" });
}

/**
 * The nearest control to where `control` was, in `around` (an element of its
 * path still in the page); `step` is the part of the path just inside it,
 * gone when the control was removed. With `seen`, only controls in view
 * count, but for what replaced the lost control in its place.
 */
function nearest(control: HTMLElement, around: Element, step: Step | undefined, seen: boolean): HTMLElement | null {
  const all = controlsOf(around);
  const controls = seen ? all.filter(inView) : all;
  if (around.contains(control)) {
    // Still there, hidden or disabled: the next control after it, else the one before.
    return controls.find((c) => before(control, c)) ?? controls.filter((c) => before(c, control)).pop() ?? null;
  }
  // Removed: what now stands between its old neighbours replaced it.
  const prev = step?.prev && step.prev.parentElement === around ? step.prev : null;
  const next = step?.next && step.next.parentElement === around ? step.next : null;
  const after = (c: HTMLElement) => !prev || before(prev, c);
  // What stands in the removed part's place counts wherever it shows; a part still
  // there held no control that counted.
  const replaced = step !== undefined && !step.el.isConnected;
  const inPlace = (replaced ? all : controls).filter((c) => after(c) && (!next || before(c, next)) && !next?.contains(c));
  return (
    inPlace.find((c) => c.hasAttribute("data-autofocus")) ??
    inPlace[0] ??
    controls.find(after) ??
    controls.filter((c) => !after(c)).pop() ??
    null
  );
}

/**
 * The first control in view after `scope` in `region`, when the scope is
 * still shown and holds no control any more (see the top of this file).
 */
function onwardFrom(path: Step[], region: Element): HTMLElement | null {
  const scope = path.find(({ el }) => el.isConnected && guard.scopes.has(el as HTMLElement))?.el;
  if (!scope || scope === region || !region.contains(scope) || controlsOf(scope).length > 0) return null;
  return controlsOf(region).find((c) => before(scope, c) && inView(c)) ?? null;
}

/** The index in `path` of the innermost region still shown (the whole path when there is none). */
function boundary(path: Step[]): number {
  const i = path.findIndex(({ el }) => el.isConnected && el.hasAttribute(REGION) && el.checkVisibility?.() !== false);
  return i < 0 ? path.length - 1 : i;
}

/** Moves the focus lost by `control` on (see the top of this file). */
function handOn(control: HTMLElement, path: Step[]): void {
  for (const { el } of path) {
    const scope = guard.scopes.get(el as HTMLElement);
    if (scope && el.isConnected && moveFocus(scope.options.current.successor?.(el as HTMLElement, control))) return;
  }
  // The search stays inside the innermost region still shown: a main view
  // whose next screen is not drawn yet must not send the focus to the
  // sidebar's last control.
  const inRegion = path.slice(0, boundary(path) + 1);
  const shown = inRegion[inRegion.length - 1]!.el;
  const placed = (on: HTMLElement) => {
    const scope = path.map((step) => guard.scopes.get(step.el as HTMLElement)).find((s) => s?.element.isConnected && s.options.current.successor);
    if (scope) guard.pending = { scope, on, lost: control, until: performance.now() + SUCCESSOR_WAIT_MS };
  };
  const onward = shown.isConnected ? moveFocus(onwardFrom(path, shown)) : null;
  if (onward) return placed(onward);
  // First among the controls in view, then among all.
  for (const seen of [true, false]) {
    for (let i = 0; i < inRegion.length; i++) {
      const { el } = inRegion[i]!;
      if (!el.isConnected) continue;
      const on = moveFocus(nearest(control, el, inRegion[i - 1], seen));
      if (on) return placed(on);
    }
  }
  // No control at all: the heading of what is shown now, else the innermost region still there.
  for (const { el } of inRegion) if (el.isConnected && moveFocus(viewFocus(el as HTMLElement))) return;
  const region = path.find(({ el }) => el.isConnected && el instanceof HTMLElement && (el.hasAttribute(REGION) || guard.scopes.has(el)))?.el;
  let on: HTMLElement | null = null;
  if (region instanceof HTMLElement) {
    if (!region.hasAttribute("tabindex")) region.tabIndex = -1;
    on = moveFocus(region);
  }
  // What replaces the lost control may not be drawn yet (a screen rendered anew, code still
  // loading): while the focus rests there, it moves on as soon as something can take it.
  guard.retry ??= { control, path, on, until: performance.now() + RETRY_MS };
}

function check(): void {
  const pending = guard.pending;
  if (pending) {
    const { scope, on, lost, until } = pending;
    if (document.activeElement !== on || !scope.element.isConnected || performance.now() > until) guard.pending = null;
    else if (moveFocus(scope.options.current.successor?.(scope.element, lost))) {
      guard.pending = null;
      reveal(document.activeElement);
    }
  }
  const retry = guard.retry;
  if (retry) {
    const focus = document.activeElement;
    if (performance.now() > retry.until || (focus !== retry.on && focus !== null && focus !== document.body)) guard.retry = null;
    else {
      handOn(retry.control, retry.path);
      guard.placed = document.activeElement;
      reveal(guard.placed);
      const now = document.activeElement;
      if (now !== retry.on && now !== null && now !== document.body) guard.retry = null;
    }
  }
  const held = guard.held;
  if (!held || !lost(held.control)) return;
  const { control, path } = held;
  guard.held = null;
  // A press on the page's background, with the control still usable: the person's choice.
  if (document.activeElement !== control && control.isConnected && focusable(control)) return;
  handOn(control, path);
  guard.placed = document.activeElement;
  reveal(guard.placed);
}

/**
 * A change of the page can take the focus only from a control it removed,
 * or hid or disabled through the control or an element around it; any
 * other change (a streaming reply beside a focused composer) is passed by
 * without a look at the control's style, which would force the engine to
 * bring it up to date at every change.
 */
function onMutations(records: MutationRecord[]): void {
  const control = guard.held?.control;
  const quiet =
    !guard.pending &&
    !guard.retry &&
    control !== undefined &&
    control.isConnected &&
    document.activeElement === control &&
    !records.some((r) => r.type === "attributes" && r.target.contains(control));
  if (!quiet) check();
}

function pathOf(el: Element): Step[] {
  const path: Step[] = [];
  for (let at: Element | null = el; at && at !== document.documentElement; at = at.parentElement)
    path.push({ el: at, prev: at.previousElementSibling, next: at.nextElementSibling });
  return path;
}

function onFocusIn(event: FocusEvent): void {
  const target = event.target;
  if (!(target instanceof HTMLElement) || target === document.body) return;
  if (guard.pending && target !== guard.pending.on) guard.pending = null;
  if (guard.retry && target !== guard.retry.on) guard.retry = null;
  guard.held = { control: target, path: pathOf(target) };
}

function onFocusOut(event: FocusEvent): void {
  if (event.relatedTarget !== null) return;
  // The engine blurs a removed control at once and a disabled one at its next
  // style update; the browser's own focus moves, and the owners' (a closing
  // dialog's), are done by the end of the task, or of the next frame.
  queueMicrotask(check);
  requestAnimationFrame(check);
}

/** Presses on a control marked `aria-disabled` (a busy button) do nothing. */
function onPress(event: Event): void {
  const target = event.target instanceof Element ? event.target.closest('[aria-disabled="true"]') : null;
  if (!target) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

/**
 * Starts the page's focus guard (see the top of this file): once, before
 * the first render.
 */
export function startFocusGuard(): void {
  if (typeof document === "undefined" || watched.has(document)) return;
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("focusout", onFocusOut, true);
  document.addEventListener("click", onPress, true);
  const observer = new MutationObserver(onMutations);
  watched.set(document, observer);
  observer.observe(document.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["disabled", "hidden", "inert", "class", "style", "aria-hidden"],
  });
  const focus = document.activeElement;
  if (focus instanceof HTMLElement && focus !== document.body) onFocusIn({ target: focus } as unknown as FocusEvent);
}

/**
 * The props of a button while its request runs: it keeps the focus and
 * ignores presses (`aria-disabled`, see `startFocusGuard`) rather than being
 * disabled; `off` disables it outright while it is not busy (an empty
 * field, say).
 */
export function busyButton(busy: boolean, off = false): { disabled: boolean; "aria-disabled": true | undefined; "aria-busy": true | undefined } {
  return { disabled: off && !busy, "aria-disabled": busy || undefined, "aria-busy": busy || undefined };
}

/**
 * Makes `ref`'s element a focus scope with its own successor: when the
 * control that has the focus inside it is removed, hidden or disabled, the
 * focus goes to the scope's successor (see the top of this file), never to
 * the page's body.
 */
export function useFocusSuccessor(ref: RefObject<HTMLElement | null>, options: SuccessorOptions = {}): void {
  const latest = useRef(options);
  const registered = useRef<{ scope: Scope; release(): void } | null>(null);
  // After every render: the element may have been replaced by another one.
  useLayoutEffect(() => {
    latest.current = options;
    const element = ref.current;
    if (registered.current?.scope.element === element) return;
    registered.current?.release();
    registered.current = element ? register(element, latest) : null;
  });
  useLayoutEffect(
    () => () => {
      registered.current?.release();
      registered.current = null;
    },
    [],
  );
}

function register(element: HTMLElement, options: { current: SuccessorOptions }): { scope: Scope; release(): void } {
  const scope: Scope = { element, options };
  // Where the focus rests when the scope holds no control: it takes the focus from script only.
  if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
  element.dataset.focusScope = "";
  guard.scopes.set(element, scope);
  return {
    scope,
    release() {
      if (guard.scopes.get(element) === scope) guard.scopes.delete(element);
    },
  };
}

/**
 * The control a view takes the focus on when the address changes: its
 * heading (made focusable from script), else its first control.
 */
export function viewFocus(view: HTMLElement): HTMLElement | null {
  const heading = [...view.querySelectorAll<HTMLElement>("h1, h2")].find((h) => !h.closest("dialog, [role=dialog]") && h.checkVisibility?.() !== false);
  if (heading) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    return heading;
  }
  return firstFocus(view);
}
