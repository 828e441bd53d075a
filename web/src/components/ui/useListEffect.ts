import { useEffect, useState, type DependencyList, type Dispatch, type SetStateAction } from "react";

/**
 * A list the server answers, asked by an effect: when the component mounts
 * and again whenever a dependency changes (a reload counter is one), null until the first answer, and empty when
 * the request fails. `listOf` reads the list out of an answer. An answer that
 * arrives after the component went, or after its dependencies changed, is
 * dropped. The setter lets the caller change the list it holds.
 */
export function useListEffect<A, T>(
  ask: () => Promise<A>,
  deps: DependencyList,
  listOf: (answer: A) => T[],
): [T[] | null, Dispatch<SetStateAction<T[] | null>>] {
  const [list, setList] = useState<T[] | null>(null);
  useEffect(() => {
    let live = true;
    ask().then(
      (answer) => live && setList(listOf(answer)),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
    // The callers' dependencies, checked at each call (the lint rule knows this hook).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return [list, setList];
}
