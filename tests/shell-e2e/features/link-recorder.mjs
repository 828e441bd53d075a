// The API base of the link page shell in the end-to-end checks: answers
// every request with 204 (CORS for the app origin) and appends one JSON line
// per request, with its body, to the log file given as the second argument.
import http from "node:http";
import fs from "node:fs";

const [portFile, logFile] = process.argv.slice(2);
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (chunk) => chunks.push(chunk));
  req.on("end", () => {
    const body = Buffer.concat(chunks).toString("utf8");
    fs.appendFileSync(logFile, JSON.stringify({ method: req.method, url: req.url, body }) + "\n");
    res.setHeader("Access-Control-Allow-Origin", "app://localhost");
    res.writeHead(204).end();
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
