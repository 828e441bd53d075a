import { useEffect, useRef, type RefObject } from "react";

/**
 * Whether the component is still mounted, for answers that arrive after it
 * went: a late answer then changes no state.
 */
export function useMounted(): RefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
