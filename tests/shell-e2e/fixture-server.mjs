// A stand-in for the local server in the shell's end-to-end checks: answers
// every request (CORS for the app origin, with credentials) and appends one
// JSON line per request to the log file given as the second argument.
import http from "node:http";
import fs from "node:fs";

const [portFile, logFile] = process.argv.slice(2);
const server = http.createServer((req, res) => {
  fs.appendFileSync(logFile, JSON.stringify({ method: req.method, url: req.url, origin: req.headers.origin ?? null }) + "\n");
  res.setHeader("Access-Control-Allow-Origin", "app://localhost");
  res.setHeader("Access-Control-Allow-Credentials", "true");
  res.setHeader("Access-Control-Allow-Headers", "content-type");
  res.setHeader("Vary", "Origin");
  if (req.method === "OPTIONS") return res.writeHead(204).end();
  res.writeHead(404, { "Content-Type": "application/json" }).end(JSON.stringify({ error: "not_found" }));
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
