// The page API, injected into every page before its own scripts. `__tovelinLabel` is the
// label of the window this page runs in (supplied by the wrapper the program adds).
'use strict';
if (!window.__TOVELIN__) {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovelin;
  var listeners = Object.create(null);
  var nextId = 1;

  var invoke = function (cmd, args) {
    if (!channel) return Promise.reject('the Tovelin channel is not available');
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(function (text) {
      var reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
      return reply.ok;
    });
  };

  var listen = function (event, callback) {
    var id = nextId++;
    (listeners[event] || (listeners[event] = new Map())).set(id, callback);
    return id;
  };

  var unlisten = function (event, id) {
    var set = listeners[event];
    if (set) set.delete(id);
  };

  var deliver = function (event, payload) {
    var set = listeners[event];
    if (!set) return;
    Array.from(set.values()).forEach(function (callback) {
      try {
        callback(payload);
      } catch (error) {
        console.error('[events] listener of "' + event + '" failed:', error);
      }
    });
  };

  Object.defineProperty(window, '__TOVELIN__', {
    value: Object.freeze({
      label: __tovelinLabel,
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      __deliver: deliver,
    }),
    writable: false,
    configurable: false,
  });
}
