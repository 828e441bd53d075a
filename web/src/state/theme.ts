// The theme switch, which follows the person's settings.
import { useEffect } from "react";
import type { Theme } from "@tolvane/wire";
import { useApp } from "./useApp";

/** Sets the root element's "data-theme" for "light" and "dark"; "system" removes it. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
}

/** Keeps the document's palette in step with `settings.theme`. */
export function useTheme(): void {
  const theme = useApp((s) => s.settings.theme);
  useEffect(() => applyTheme(theme), [theme]);
}
