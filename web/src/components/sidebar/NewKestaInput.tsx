// The field that names a new kesta. Enter or leaving the field with a free
// name adds it; Escape cancels; either way the field closes once.
import { useRef, useState } from "react";
import type { Bot } from "@tolvane/wire";
import { KESTA_NAME_MAX, kestaTaken } from "./kestas";

export interface NewKestaInputProps {
  bots: Record<string, Bot>;
  emptyKestas: readonly string[];
  onAdd(name: string): void;
  onClose(): void;
}

export function NewKestaInput({ bots, emptyKestas, onAdd, onClose }: NewKestaInputProps) {
  const [text, setText] = useState("");
  // Enter and Escape close the field, and the blur that follows must not add the name again.
  const done = useRef(false);
  const name = text.trim();
  const taken = name !== "" && kestaTaken(name, bots, emptyKestas);
  const valid = name !== "" && !taken;

  const finish = (add: boolean) => {
    if (done.current) return;
    done.current = true;
    if (add) onAdd(name);
    onClose();
  };

  return (
    <div className="px-1 py-1">
      <input
        autoFocus
        value={text}
        maxLength={KESTA_NAME_MAX}
        placeholder="Kesta name"
        aria-label="New kesta name"
        aria-invalid={taken || undefined}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (valid) finish(true);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            finish(false);
          }
        }}
        onBlur={() => finish(valid)}
        className="input w-full px-2 py-1.5 text-[13px]"
      />
      {taken && <p className="mt-1 px-1 text-xs text-danger">A kesta with that name exists.</p>}
    </div>
  );
}
