// Reports every tvn-deep-link event the page receives to the test's server.
const base = window.__TVN_API_BASE__;
let seq = 0;
window.addEventListener("tvn-deep-link", (event) => {
  const report = { seq: seq++, detail: event.detail, type: typeof event.detail, cancelable: event.cancelable, bubbles: event.bubbles };
  fetch(base + "/deep-link", { method: "POST", body: JSON.stringify(report) });
});
console.log("tvn-link-page-console-line");
fetch(base + "/ready", { method: "POST", body: "{}" });
