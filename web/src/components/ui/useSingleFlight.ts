import { useCallback, useReducer, useRef } from "react";
import { singleFlight, type Flights } from "../../lib/singleFlight";
import { useMounted } from "./useMounted";

export interface SingleFlight {
  /**
   * Runs `action` unless one under the same key is still waiting for its
   * answer; a press while it waits does nothing and answers `undefined`.
   */
  run<R>(action: () => Promise<R>, key?: string): Promise<R> | undefined;
  /** Whether an action under `key` is waiting for its answer. */
  busy(key?: string): boolean;
}

/**
 * The busy state of the controls that create, run, send or delete: each is
 * busy from the press until its answer, so a double click sends one request.
 * The guard is a ref, so a second press in the same frame (before the busy
 * look renders) is refused too.
 */
export function useSingleFlight(): SingleFlight {
  const flights = useRef<Flights>(new Map());
  const live = useMounted();
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  const run = useCallback(<R,>(action: () => Promise<R>, key = ""): Promise<R> | undefined => {
    if (flights.current.has(key)) return undefined;
    const started = singleFlight(flights.current, key, action);
    rerender();
    const done = () => live.current && rerender();
    started.then(done, done);
    return started;
  }, [live]);
  const busy = useCallback((key = "") => flights.current.has(key), []);
  return { run, busy };
}
