// The page API, injected into every page before its own scripts. `__tovelinLabel` is the
// label of the window this page runs in and `__tovelinDrawing` how the program draws:
// "software" when GL is a software rasteriser, else "gpu" (both supplied by the wrapper the
// program adds).
'use strict';
if (!window.__TOVELIN__) {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovelin;
  var listeners = Object.create(null);
  var nextId = 1;
  // Events that reach the page while it is still starting, before it listens to them: a
  // window shown at once after its page loaded must not miss what it was sent.
  var early = [];
  var EARLY_MS = 15000;
  var EARLY_MAX = 64;
  var everListened = Object.create(null);

  var settle = function (reply) {
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply.ok;
  };

  // Calls made inside together(): held, then sent as one message.
  var held = null;

  var invoke = function (cmd, args) {
    if (!channel) return Promise.reject('the Tovelin channel is not available');
    var request = { cmd: String(cmd), args: args === undefined ? {} : args };
    var message;
    try {
      // a held call is written out with its group; one whose arguments cannot be written fails alone
      message = JSON.stringify(held ? request.args : request);
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (held) {
      return new Promise(function (resolve, reject) {
        held.push({ request: request, resolve: resolve, reject: reject });
      });
    }
    return channel.postMessage(message).then(function (text) {
      return settle(JSON.parse(text));
    });
  };

  var send = function (calls) {
    if (calls.length === 1) {
      invoke(calls[0].request.cmd, calls[0].request.args).then(calls[0].resolve, calls[0].reject);
      return;
    }
    var message = JSON.stringify({
      cmd: 'tovelin:together',
      args: { calls: calls.map(function (call) { return call.request; }) },
    });
    channel.postMessage(message).then(function (text) {
      return settle(JSON.parse(text));
    }).then(
      function (answers) {
        calls.forEach(function (call, i) {
          try {
            call.resolve(settle(answers[i]));
          } catch (error) {
            call.reject(error);
          }
        });
      },
      function (error) {
        calls.forEach(function (call) {
          call.reject(error);
        });
      },
    );
  };

  // Runs fn; the calls it makes synchronously go to the program in one message, and each
  // promise settles as if its call had gone alone. Every message costs both processes a few
  // wakeups, so what a page needs at one moment is best asked at once.
  var together = function (fn) {
    if (held) return fn();
    held = [];
    var calls;
    try {
      return fn();
    } finally {
      calls = held;
      held = null;
      // the program takes up to 16 calls in a message
      for (var first = 0; first < calls.length; first += 16) send(calls.slice(first, first + 16));
    }
  };

  // Listening is a framework command like any other (the permission table may refuse it);
  // the page keeps the callbacks and the program delivers to every page it addresses.
  var listen = function (event, callback) {
    var id = nextId++;
    var name = String(event);
    (listeners[name] || (listeners[name] = new Map())).set(id, callback);
    if (!everListened[name]) {
      everListened[name] = true;
      var kept = early.filter(function (entry) { return entry.name === name; });
      early = early.filter(function (entry) { return entry.name !== name; });
      kept.forEach(function (entry) {
        Promise.resolve().then(function () {
          deliver(entry.name, entry.payload);
        });
      });
    }
    return invoke('plugin:event|listen', { event: name, target: __tovelinLabel }).then(
      function () {
        return id;
      },
      function (error) {
        var set = listeners[name];
        if (set) set.delete(id);
        throw error;
      },
    );
  };

  var unlisten = function (event, id) {
    var name = String(event);
    var set = listeners[name];
    if (!set || !set.delete(id)) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: name, eventId: id }).then(
      function () {},
      function () {},
    );
  };

  var deliver = function (event, payload) {
    var set = listeners[event];
    if (!set) {
      if (!everListened[event] && performance.now() < EARLY_MS) {
        if (early.length === EARLY_MAX) early.shift();
        early.push({ name: event, payload: payload });
      }
      return;
    }
    Array.from(set.values()).forEach(function (callback) {
      try {
        callback(payload);
      } catch (error) {
        console.error('[events] listener of "' + event + '" failed:', error);
      }
    });
  };

  // The core members cannot be replaced; the plugin bindings add their own namespaces.
  var api = {};
  var member = function (name, value) {
    Object.defineProperty(api, name, { value: value, enumerable: true, writable: false, configurable: false });
  };
  member('label', __tovelinLabel);
  member('drawing', __tovelinDrawing);
  member('invoke', invoke);
  member('together', together);
  member('listen', listen);
  member('unlisten', unlisten);
  member('__deliver', deliver);
  // The page tells the program it is up (the pet: its first frame); answered by the
  // channel itself.
  member('__ready', function () {
    if (!channel) return Promise.resolve();
    return channel.postMessage(JSON.stringify({ cmd: 'tovelin:page-ready', args: {} })).then(
      function () {},
      function () {},
    );
  });
  Object.defineProperty(window, '__TOVELIN__', {
    value: api,
    writable: false,
    configurable: false,
  });
}
