// The page's SpeechRecognition (and webkitSpeechRecognition), for an engine
// that has none: recognition runs in the shell, reached through the web
// view's speech channel with this view's token. Added to the main window's
// page of the app origin only; the shell puts the channel's name, the token
// and the origin in place of the markers.
(function () {
  if (window.SpeechRecognition || window.webkitSpeechRecognition) return;
  if (window.location.origin !== "@TVN_APP_ORIGIN@") return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers["@TVN_SPEECH_HANDLER@"];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = "@TVN_IPC_TOKEN@";
  var page = Math.random().toString(36).slice(2, 10);
  var count = 0;
  var running = new Set();
  function send(body) {
    body.token = token;
    return post(body);
  }
  function ignore() {}

  var TYPES = ["start", "end", "result", "error", "nomatch", "audiostart", "audioend", "soundstart", "soundend",
    "speechstart", "speechend"];

  function list(items) {
    var out = { length: items.length, item: function (i) { return items[i] === undefined ? null : items[i]; } };
    for (var i = 0; i < items.length; i++) out[i] = items[i];
    return Object.freeze(out);
  }

  class SpeechRecognitionEvent extends Event {
    constructor(type, init) {
      super(type);
      init = init || {};
      this.resultIndex = init.resultIndex === undefined ? 0 : init.resultIndex;
      this.results = init.results === undefined ? list([]) : init.results;
    }
  }
  class SpeechRecognitionErrorEvent extends Event {
    constructor(type, init) {
      super(type);
      init = init || {};
      this.error = init.error === undefined ? "" : String(init.error);
      this.message = init.message === undefined ? "" : String(init.message);
    }
  }

  class SpeechRecognition extends EventTarget {
    #id = null;
    #results = [];
    constructor() {
      super();
      this.lang = "";
      this.continuous = false;
      this.interimResults = false;
      this.maxAlternatives = 1;
      var self = this;
      // on<type> handlers, called as the first listener of their event.
      TYPES.forEach(function (type) {
        self["on" + type] = null;
        self.addEventListener(type, function (event) {
          var fn = self["on" + type];
          if (typeof fn === "function") fn.call(self, event);
        });
      });
    }

    start() {
      if (this.#id !== null) {
        throw new DOMException("Failed to execute 'start' on 'SpeechRecognition': recognition has already started.",
          "InvalidStateError");
      }
      var id = page + ":" + ++count;
      var self = this;
      this.#id = id;
      this.#results = [];
      running.add(id);
      send({
        op: "start",
        id: id,
        lang: String(this.lang || navigator.language || "en-US"),
        continuous: Boolean(this.continuous),
        interimResults: Boolean(this.interimResults),
      }).then(
        function () { self.#poll(id); },
        function () { self.#deliver(id, [{ type: "error", error: "not-allowed" }, { type: "end" }]); },
      );
    }

    stop() {
      if (this.#id !== null) send({ op: "stop", id: this.#id }).catch(ignore);
    }

    abort() {
      if (this.#id !== null) send({ op: "abort", id: this.#id }).catch(ignore);
    }

    #poll(id) {
      var self = this;
      send({ op: "events", id: id }).then(
        function (events) {
          if (self.#deliver(id, Array.isArray(events) ? events : [])) self.#poll(id);
        },
        function () { self.#deliver(id, [{ type: "error", error: "network" }, { type: "end" }]); },
      );
    }

    // Hands the shell's events to the page; false once the recognition ended.
    #deliver(id, events) {
      for (var i = 0; i < events.length; i++) {
        if (this.#id !== id) return false;
        var e = events[i] || {};
        if (e.type === "start") {
          this.dispatchEvent(new Event("start"));
        } else if (e.type === "result" && Number.isInteger(e.index) && e.index >= 0 && e.index <= this.#results.length) {
          var alternative = Object.freeze({ transcript: String(e.transcript), confidence: Number(e.confidence) || 0 });
          var result = list([alternative]);
          result = Object.freeze(Object.assign({}, result, { isFinal: Boolean(e.final) }));
          this.#results[e.index] = result;
          this.#results.length = e.index + 1;
          this.dispatchEvent(new SpeechRecognitionEvent("result", { resultIndex: e.index, results: list(this.#results.slice()) }));
        } else if (e.type === "error") {
          this.dispatchEvent(new SpeechRecognitionErrorEvent("error", { error: e.error }));
        } else if (e.type === "end") {
          this.#id = null;
          running.delete(id);
          this.dispatchEvent(new Event("end"));
          return false;
        }
      }
      return this.#id === id;
    }
  }

  // A page that goes away releases the microphone at once.
  window.addEventListener("pagehide", function () {
    running.forEach(function (id) { send({ op: "abort", id: id }).catch(ignore); });
  });

  var define = function (name, value) {
    Object.defineProperty(window, name, { value: value, writable: true, configurable: true });
  };
  define("SpeechRecognition", SpeechRecognition);
  define("webkitSpeechRecognition", SpeechRecognition);
  define("SpeechRecognitionEvent", SpeechRecognitionEvent);
  define("SpeechRecognitionErrorEvent", SpeechRecognitionErrorEvent);
})();
