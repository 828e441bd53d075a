// Where the focus goes when the control that has it is removed or disabled:
// never to the page's body (the next Tab would start at the top of the
// window), but to the nearest sensible place in the view it was in.
//
// A view marks its region as a focus scope (`useFocusSuccessor`). When the
// focused control inside it goes away, the innermost scope still in the page
// takes the focus on:
//   1. to the scope's `successor` when it is there (the control that
//      replaced the lost one, the first control of a new screen);
//   2. else onto the scope itself, which waits there: as soon as the
//      successor shows up, or the lost control is usable again (a button
//      disabled while its request ran), the focus moves on to it. Waiting on
//      the scope, and not on a neighbouring button, a key pressed meanwhile
//      sets nothing off.
// Closing panels and dialogs give the focus back to their opener themselves
// (`usePanelFocus`, `Modal`), through the same `moveFocus`.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { focusable } from "./focus";
import { moduleState } from "../../lib/moduleState";

interface SuccessorOptions {
  /** The control to take the focus in the scope, when it is there and usable. */
  successor?: (scope: HTMLElement) => HTMLElement | null | undefined;
}

interface Scope {
  element: HTMLElement;
  options: { current: SuccessorOptions };
}

const state = moduleState(() => ({
  scopes: new Map<HTMLElement, Scope>(),
  /** The focused control and the scopes around it, innermost first, as they were when it took the focus. */
  held: null as { control: HTMLElement; around: Scope[] } | null,
  /** A scope holding the focus (on itself) for its successor, or for `control` to be usable again. */
  waiting: null as { scope: Scope; on: HTMLElement; control: HTMLElement } | null,
  observer: null as MutationObserver | null,
  observed: null as HTMLElement | null,
}));

/** Focuses the first of `candidates` that takes the focus; answers it, or null when none did. */
export function moveFocus(...candidates: (HTMLElement | null | undefined)[]): HTMLElement | null {
  for (const el of candidates) {
    if (!el || !el.isConnected || !focusable(el)) continue;
    el.focus({ preventScroll: true });
    if (document.activeElement === el) return el;
  }
  return null;
}

const lost = (): boolean => document.activeElement === null || document.activeElement === document.body;

function scopesAround(el: Element): Scope[] {
  const around: Scope[] = [];
  for (let at: Element | null = el; at; at = at.parentElement) {
    const scope = state.scopes.get(at as HTMLElement);
    if (scope) around.push(scope);
  }
  return around;
}

function handOn(control: HTMLElement, around: Scope[]): void {
  for (const scope of around) {
    const root = scope.element;
    if (!root.isConnected || state.scopes.get(root) !== scope) continue;
    if (moveFocus(scope.options.current.successor?.(root))) return;
    const on = moveFocus(root);
    if (on) {
      state.waiting = { scope, on, control };
      return;
    }
  }
}

function check(): void {
  if (state.waiting) {
    const { scope, on, control } = state.waiting;
    if (document.activeElement !== on || !scope.element.isConnected) state.waiting = null;
    else if (moveFocus(scope.options.current.successor?.(scope.element), scope.element.contains(control) ? control : null)) state.waiting = null;
  }
  if (!state.held || !lost()) return;
  const { control, around } = state.held;
  if (control.isConnected && focusable(control)) return; // a press on the page's background: the person's choice
  handOn(control, around);
}

function watch(root: HTMLElement | null): void {
  if (root === state.observed) return;
  state.observer?.disconnect();
  state.observed = root;
  if (!root) return;
  state.observer ??= new MutationObserver(check);
  state.observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden", "inert", "class", "style"] });
}

function onFocusIn(event: FocusEvent): void {
  const target = event.target;
  if (!(target instanceof HTMLElement)) return;
  const around = scopesAround(target);
  if (state.waiting && target !== state.waiting.on) state.waiting = null;
  state.held = around.length ? { control: target, around } : null;
  watch(around.length ? around[around.length - 1]!.element : null);
}

function onFocusOut(): void {
  // The engine blurs a removed control at once and a disabled one at its next
  // style update; the browser's own focus moves are done by then.
  if (state.held) queueMicrotask(check);
}

function listen(on: boolean): void {
  if (on) {
    document.addEventListener("focusin", onFocusIn, true);
    document.addEventListener("focusout", onFocusOut, true);
  } else {
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("focusout", onFocusOut, true);
    watch(null);
    state.held = state.waiting = null;
  }
}

/**
 * Makes `ref`'s element a focus scope: when the control that has the focus
 * inside it is removed or disabled, the focus goes to the scope's successor
 * (see the top of this file), never to the page's body.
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
  // The scope is where the focus waits: it takes the focus from script only.
  if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
  element.dataset.focusScope = "";
  if (state.scopes.size === 0) listen(true);
  state.scopes.set(element, scope);
  // A scope that appears around the focused control counts at once.
  const focus = document.activeElement;
  if (focus instanceof HTMLElement && element.contains(focus)) onFocusIn({ target: focus } as unknown as FocusEvent);
  return {
    scope,
    release() {
      if (state.scopes.get(element) === scope) state.scopes.delete(element);
      if (state.waiting?.scope === scope) state.waiting = null;
      if (state.scopes.size === 0) listen(false);
    },
  };
}
