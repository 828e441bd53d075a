// The one error line of the client: a failed request shown next to the
// control that sent it, as the server worded it (see lib/failure).
import { useEffect, useRef } from "react";
import { failureText } from "../../lib/failure";

export interface ErrorLineProps {
  /** The failure itself (what the request rejected with), or nothing. */
  error: unknown;
  /** What failed, put before the first text ("Couldn't save the model: …"). */
  lead?: string;
  /** The line's size and box; "text-sm" when not given. */
  className?: string;
  /**
   * One line that is cut at its box's end, its whole text as the tooltip (a
   * header's tight row); a span, so that it may stand inside a button.
   */
  compact?: boolean;
}

/**
 * A failure's line: the server's issue texts when it sent them, else its
 * code with a line of advice; a network failure says Tolvane can't be
 * reached. It scrolls into view as it appears (a form may be scrolled away
 * from it).
 */
export function ErrorLine({ error, lead, className = "text-sm", compact = false }: ErrorLineProps) {
  const line = useRef<HTMLParagraphElement & HTMLSpanElement>(null);
  const shown = failureText(error);
  useEffect(() => {
    if (shown) line.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]); // eslint-disable-line react-hooks/exhaustive-deps -- once per failure
  if (!shown) return null;
  if (compact) {
    const whole = [...shown.texts, ...(shown.advice ? [shown.advice] : [])].join(" ");
    const text = lead ? `${lead}: ${whole}` : whole;
    return (
      <span ref={line} role="alert" title={text} className={`block min-w-0 truncate text-danger ${className}`}>
        {text}
      </span>
    );
  }
  return (
    <p ref={line} role="alert" className={`min-w-0 wrap-anywhere text-danger ${className}`}>
      {shown.texts.map((text, i) => (
        <span key={i} className="block">
          {i === 0 && lead ? `${lead}: ${text}` : text}
        </span>
      ))}
      {shown.advice ? <span className="block text-muted">{shown.advice}</span> : null}
    </p>
  );
}
