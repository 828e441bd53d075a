// The one rule for forms that save while the user may go on typing: a save
// that answers clears only the fields it sent, and only where they still hold
// the values it sent. Text typed while the request travelled stays, still
// counted as changed.

const same = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The edits left once a save of `sent` has answered. */
export function withoutSent<T extends object>(current: Partial<T>, sent: Partial<T>): Partial<T> {
  const left: Partial<T> = { ...current };
  for (const key of Object.keys(sent) as (keyof T)[]) {
    if (key in left && same(left[key], sent[key])) delete left[key];
  }
  return left;
}
