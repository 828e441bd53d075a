// Date and time formatters of the routines views, made once: building an
// Intl formatter per call costs far more than formatting with one.

const runStart = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" });
const receipt = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});
const dayHead = new Intl.DateTimeFormat(undefined, { weekday: "long", month: "short", day: "numeric" });
const clock = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

/** A run's start: the locale's short date and short time. */
export const formatRunStart = (at: number) => runStart.format(at);
/** A delivery's receipt: the locale's default date and time. */
export const formatReceipt = (at: number) => receipt.format(at);
/** A week-view day: long weekday, short month, numeric day. */
export const formatDayHead = (at: number) => dayHead.format(at);
/** A week-view time: two-digit hours and minutes. */
export const formatClock = (at: number) => clock.format(at);
