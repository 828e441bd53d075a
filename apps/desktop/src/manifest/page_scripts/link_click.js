// Link clicks in the shell's page: added to every page at document start.
(function () {
  var protocols = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = typeof event.composedPath === "function" ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && (el.localName === "a" || el.localName === "area") && typeof el.href === "string" && el.href) {
        link = el;
        break;
      }
    }
    if (!link) return;
    var blank = link.target === "_blank";
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (protocols.indexOf(url.protocol) === -1) return;
    event.preventDefault();
    // "_blank" links open nothing in the shell: the client opens outside
    // pages itself through the opener.
    if (blank) return;
    var ipc = window.__SHELL_IPC__;
    if (!ipc || typeof ipc.invoke !== "function") return;
    Promise.resolve()
      .then(function () { return ipc.invoke("plugin:opener|open_url", { url: url.href }); })
      .catch(function () {});
  });
})();
