// Preloaded with `node --import` (through NODE_OPTIONS) to run a test suite
// as if it were another instant: when TVN_CLOCK_AT holds an ISO instant, the
// process's clock starts there and runs on at the real pace. The first process
// fixes the offset and hands it down in TVN_CLOCK_OFFSET, so the test runner,
// its workers and the servers they start all read the same time.
const at = process.env.TVN_CLOCK_AT;
if (at) {
  const RealDate = Date;
  // Kept apart: fake timers may write Date.now through the proxy below.
  const realNow = RealDate.now.bind(RealDate);
  let offset = Number(process.env.TVN_CLOCK_OFFSET);
  if (!Number.isFinite(offset)) {
    const target = RealDate.parse(at);
    if (Number.isNaN(target)) throw new Error(`TVN_CLOCK_AT is not an instant: ${at}`);
    offset = target - realNow();
    process.env.TVN_CLOCK_OFFSET = String(offset);
  }
  // A test may set Date.now for a while and put back what it read.
  let now = () => realNow() + offset;
  // A proxy keeps Date.prototype (and so instanceof) as it is; only the
  // current time moves.
  const shifted = new Proxy(RealDate, {
    construct: (target, args, newTarget) => Reflect.construct(target, args.length ? args : [now()], newTarget),
    apply: () => new RealDate(now()).toString(),
    get: (target, key, receiver) => (key === "now" ? now : Reflect.get(target, key, receiver)),
    // A subclass's own statics (a mock Date's now) stay its own.
    set: (target, key, value, receiver) =>
      key === "now" && receiver === shifted ? ((now = value), true) : Reflect.set(target, key, value, receiver),
  });
  globalThis.Date = shifted;
}
