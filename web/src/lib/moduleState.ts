// The one place a module keeps what it remembers between calls outside a
// store: `const state = moduleState(() => ({ … }))`, declared once at the
// top of the module. Lint (`tolvane/module-state` in eslint.config.mjs)
// refuses any other module-level value that a function changes, so a
// module's memory is always in sight, and `resetModuleState` (run after
// every test) puts every module's state back as it was at load.

const resets: (() => void)[] = [];

/** A module's state object, made by `init` now and again on every reset (in place, so the module's reference holds). */
export function moduleState<T extends object>(init: () => T): T {
  const state = init();
  resets.push(() => {
    for (const key of Object.keys(state)) delete (state as Record<string, unknown>)[key];
    Object.assign(state, init());
  });
  return state;
}

/** Puts every module's state back as its `init` makes it; the tests run it after each test. */
export function resetModuleState(): void {
  for (const reset of resets) reset();
}
