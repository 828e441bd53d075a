// The page's Notification constructor, shown through the shell's notification service.
(function () {
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      options = options || {};
      this.title = String(title);
      this.body = options.body === undefined || options.body === null ? "" : String(options.body);
      this.tag = options.tag === undefined ? "" : String(options.tag);
      this.icon = options.icon === undefined ? "" : String(options.icon);
      this.data = options.data === undefined ? null : options.data;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      var ipc = window.__SHELL_IPC__;
      var shown = { title: this.title, body: this.body };
      if (ipc && typeof ipc.invoke === "function") {
        Promise.resolve()
          .then(function () { return ipc.invoke("plugin:notification|notify", { options: shown }); })
          .catch(function () {});
      }
    }
    close() {}
    static get permission() {
      return "granted";
    }
    static requestPermission(callback) {
      if (typeof callback === "function") callback("granted");
      return Promise.resolve("granted");
    }
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
