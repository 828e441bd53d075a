// The accessibility violations that a11y.test.ts lets pass, each with the
// reason it stands. Every other violation fails the run, and so does an entry
// here that no longer occurs: the list only shrinks.
export type Theme = "dark" | "light";
/** The desktop window's size, and the phone layout (below 48rem). */
export type Layout = "wide" | "phone";

export interface AllowedViolation {
  /** The axe-core rule id. */
  rule: string;
  /** A CSS selector that the violating element matches. */
  element: string;
  /** Only in these views (the names in a11y.test.ts); every view when absent. */
  views?: string[];
  /** Only in these palettes; both when absent. */
  themes?: Theme[];
  /** Only in these layouts; both when absent. */
  layouts?: Layout[];
  reason: string;
}

export const ALLOWED: AllowedViolation[] = [
  // Contrast that the palette's own values give.
  {
    rule: "color-contrast",
    element: ".btn-primary, [role='tab'][aria-selected='true']",
    themes: ["light"],
    reason: "light palette: --accent-text #fff on --accent #6f8f00 is 3.74:1 (primary buttons, the selected mission tab)",
  },
  {
    rule: "color-contrast",
    element: ".md a, .text-accent, .text-accent *",
    themes: ["light"],
    reason: "light palette: --accent #6f8f00 as text on the light surfaces is 2.9 to 3.7:1 (links in Markdown, text buttons, the model button that has no model yet)",
  },
  {
    rule: "color-contrast",
    element: ".text-danger, .btn-danger",
    themes: ["light"],
    reason: "the light palette keeps the dark --danger #f26b6b: 2.3 to 2.5:1 on the light surfaces",
  },
  {
    rule: "color-contrast",
    element: ".btn-danger, .row-active .text-danger",
    themes: ["dark"],
    reason: "dark palette: --danger on its own 16 % tint (danger buttons) is 3.93:1, on --hover (the selected approval card) 4.24:1",
  },
  {
    rule: "color-contrast",
    element: ".text-ok",
    themes: ["light"],
    reason: "the light palette keeps the dark --ok #45d49a: 1.6 to 1.7:1 on its 15 % tint (ready and active pills)",
  },
  {
    rule: "color-contrast",
    element: ".bg-hover.text-muted, .row-active .text-muted, .row-active .text-muted *",
    reason: "--muted on --hover (status pills, the selected row's secondary text) is 4.25:1 dark and 4.46:1 light",
  },
  {
    rule: "color-contrast",
    element: ".text-muted\\/70",
    reason: "the faint \"No tasks\" of an empty board column is --muted at 70 %: 3.52:1 dark, 2.77:1 light",
  },
  {
    rule: "color-contrast",
    element: ".text-\\(--bot\\), .text-\\(--bot\\) > span",
    themes: ["light"],
    reason: "bot colours are the same in both palettes: a sender's name in orange #ff9a3c on the light surfaces is 2.1:1",
  },
  // The layout's own structure.
  {
    rule: "landmark-one-main",
    element: "html",
    views: ["welcome", "new bot", "command palette"],
    layouts: ["phone"],
    reason: "below 48rem the sidebar (a navigation) is the start screen and the main area, which holds the welcome page, is hidden",
  },
  // Names that the views' texts fix.
  {
    rule: "label-content-name-mismatch",
    element: "button[aria-label='Account']",
    reason: "the account button is named \"Account\" while it shows the user's name",
  },
  {
    rule: "label-content-name-mismatch",
    element: "button[data-task-id]",
    views: ["mission board", "task drawer"],
    reason: "a task card's name is the task's title while it also shows its assignee (or \"Unassigned\"), its badge and its result",
  },
];
