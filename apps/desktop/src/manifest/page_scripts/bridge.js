// The IPC bridge of one web view: window.__SHELL_IPC__.invoke(cmd, args)
// posts the call with this view's token to the shell's message handler. A
// refusal arrives as an Error; the page gets its bare text. The shell puts
// the handler's name and the token in place of the two markers.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers["@TVN_IPC_HANDLER@"];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = "@TVN_IPC_TOKEN@";
  function invoke(cmd, args) {
    return post({ token: token, cmd: String(cmd), args: args === undefined ? {} : args }).catch(function (e) {
      throw e instanceof Error ? e.message : e;
    });
  }
  Object.defineProperty(window, "__SHELL_IPC__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
