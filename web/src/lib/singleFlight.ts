// One request at a time per key: a second start while the first is still
// travelling joins it instead of sending another request, so a double click
// or a repeated Enter acts once.

export type Flights = Map<string, Promise<unknown>>;

/** Starts `action` under `key` unless one is running there; answers the running one's promise then. */
export function singleFlight<R>(flights: Flights, key: string, action: () => Promise<R>): Promise<R> {
  const running = flights.get(key);
  if (running) return running as Promise<R>;
  let started: Promise<R>;
  try {
    started = action();
  } catch (e) {
    return Promise.reject(e);
  }
  const settled = started.finally(() => {
    if (flights.get(key) === settled) flights.delete(key);
  });
  flights.set(key, settled);
  // The caller handles the outcome; this copy only clears the key.
  settled.catch(() => {});
  return settled;
}
