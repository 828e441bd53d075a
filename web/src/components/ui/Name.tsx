// A name shown on a line it shares with other things (see the `name`
// utility in styles/components.css): whole, or at least 5rem of it with the
// rest cut and the whole name in its tooltip.
import type { ElementType } from "react";

interface NameProps {
  text: string;
  /** The element that holds the name (a heading, say); a span by default. */
  as?: ElementType;
  /** Classes of the box (its font, its colour, its share of the line). */
  className?: string;
  id?: string;
}

export function Name({ text, as: Tag = "span", className = "", id }: NameProps) {
  return (
    <Tag id={id} title={text} className={`name ${className}`}>
      <span>{text}</span>
    </Tag>
  );
}
