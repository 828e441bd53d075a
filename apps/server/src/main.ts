// tolvane-server: the local server the desktop shell starts. Reads its
// environment, listens on 127.0.0.1, prints the readiness line and exits when
// its standard input ends.

import { defaultDbPath } from "./db.js";
import { startServer } from "./app.js";

function port(text: string | undefined, fallback: number | undefined, name: string): number | undefined {
  if (text === undefined || text === "") return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 0 || n > 65535) {
    process.stderr.write(`${name} is not a port: ${text}\n`);
    process.exit(2);
  }
  return n;
}

/** A heartbeat interval in milliseconds: a whole number from 100 to 600,000. */
function interval(text: string | undefined, name: string): number | undefined {
  if (text === undefined || text === "") return undefined;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 100 || n > 600_000) {
    process.stderr.write(`${name} is not an interval of 100 to 600000 ms: ${text}\n`);
    process.exit(2);
  }
  return n;
}

function uid(text: string | undefined, name: string): number | undefined {
  if (text === undefined || text === "") return undefined;
  if (!/^\d+$/.test(text) || !Number.isSafeInteger(Number(text))) {
    process.stderr.write(`${name} is not a user id: ${text}\n`);
    process.exit(2);
  }
  return Number(text);
}

async function main(): Promise<void> {
  const env = process.env;
  const apiPort = port(env.TVN_PORT, 8899, "TVN_PORT")!;
  const hookPort = port(env.TVN_WEBHOOK_PORT, apiPort === 0 ? 0 : apiPort + 1, "TVN_WEBHOOK_PORT");
  const running = await startServer({
    port: apiPort,
    webhookPort: hookPort,
    webDir: env.TVN_WEB_DIR || undefined,
    dbPath: env.TVN_DB || defaultDbPath(env),
    privateDataFolder: !env.TVN_DB,
    testControl: env.TVN_TEST_CONTROL === "1",
    proxyUid: uid(env.TVN_PROXY_UID, "TVN_PROXY_UID"),
    heartbeatMs: interval(env.TVN_HEARTBEAT_MS, "TVN_HEARTBEAT_MS"),
    echoDelayMs: Number(env.TVN_ECHO_DELAY_MS ?? "") >= 0 && env.TVN_ECHO_DELAY_MS ? Number(env.TVN_ECHO_DELAY_MS) : 40,
  });
  const { app } = running;
  app.log(
    `tolvane-server listening on http://127.0.0.1:${running.port}` +
      (app.webhookPort ? `, webhooks on ${app.webhookPort}` : "") +
      (app.test ? " (test controls on)" : ""),
  );
  process.stdout.write(`@@tolvane ${JSON.stringify({ type: "ready", port: running.port })}\n`);

  let stopping = false;
  const stop = (why: string) => {
    if (stopping) return;
    stopping = true;
    app.log(`stopping: ${why}`);
    running.close().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 3000).unref();
  };
  process.stdin.on("end", () => stop("standard input closed"));
  process.stdin.on("error", () => stop("standard input failed"));
  process.stdin.resume();
  process.on("SIGTERM", () => stop("SIGTERM"));
  process.on("SIGINT", () => stop("SIGINT"));
}

main().catch((err) => {
  process.stderr.write(`tolvane-server failed to start: ${err instanceof Error ? err.message : String(err)}\n`);
  process.exit(1);
});
