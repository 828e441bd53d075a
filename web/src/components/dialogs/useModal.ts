import { useEffect, useRef } from "react";

/**
 * A dialog element shown modally as soon as it mounts. Its close event
 * (Escape, or `close()` on the element) is the owner's close action.
 */
export function useModal() {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal();
  }, []);
  return ref;
}
