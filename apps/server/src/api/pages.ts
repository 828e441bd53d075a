// The few HTML pages the server renders itself: the local provider's consent
// pages (sign-in, plugin and connected-app authorisation). No scripts.

import type { App } from "../context.js";
import { escapeHtml, type Answer } from "../http.js";

export interface PageSpec {
  status?: number;
  title: string;
  lines: string[];
  confirm?: { action: string; label: string };
  cancel?: { action: string; label: string };
}

export function providerPage(app: App, spec: PageSpec): Answer {
  const form = (f: { action: string; label: string }, primary: boolean) =>
    `<form method="post" action="${escapeHtml(f.action)}"><button type="submit"${primary ? ' class="primary"' : ""}>${escapeHtml(f.label)}</button></form>`;
  const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(spec.title)}</title>
<style>
body{font-family:system-ui,sans-serif;background:#f5f5f4;color:#1c1917;display:flex;min-height:100vh;margin:0;align-items:center;justify-content:center}
main{background:#fff;border-radius:12px;box-shadow:0 2px 12px rgba(0,0,0,.08);padding:32px;max-width:28rem}
h1{font-size:1.3rem;margin:0 0 12px}p{line-height:1.5;margin:0 0 10px}
.buttons{display:flex;gap:8px;margin-top:20px}form{margin:0}
button{font:inherit;padding:8px 16px;border-radius:8px;border:1px solid #d6d3d1;background:#fff;cursor:pointer}
button.primary{background:#1c1917;color:#fff;border-color:#1c1917}
</style></head>
<body><main>
<h1>${escapeHtml(spec.title)}</h1>
${spec.lines.map((l) => `<p>${escapeHtml(l)}</p>`).join("\n")}
${spec.confirm || spec.cancel ? `<div class="buttons">${spec.confirm ? form(spec.confirm, true) : ""}${spec.cancel ? form(spec.cancel, false) : ""}</div>` : ""}
</main></body></html>
`;
  const own = `http://127.0.0.1:${app.port} http://localhost:${app.port}`;
  return {
    status: spec.status ?? 200,
    raw: html,
    type: "text/html; charset=utf-8",
    headers: {
      "Content-Security-Policy": `default-src 'none'; style-src 'unsafe-inline'; form-action 'self' ${own}; frame-ancestors 'none'; base-uri 'none'`,
      "X-Frame-Options": "DENY",
      "Referrer-Policy": "same-origin",
    },
  };
}
