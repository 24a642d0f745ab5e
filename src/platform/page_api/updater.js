// Self-update binding: __TOVELIN__.updater.check({timeout}) answers null or an update with
// download, install, downloadAndInstall (progress events: Started, Progress, Finished) and close.
'use strict';
(function () {
  var host = window.__TOVELIN__;
  if (!host || host.updater) return;
  var nextChannel = 1;

  // Progress arrives as events on a name of this call's own.
  var withProgress = function (command, rid, onEvent, options) {
    var args = { rid: rid };
    if (options && options.timeout !== undefined) args.timeout = options.timeout;
    if (typeof onEvent !== 'function') return host.invoke(command, args);
    var name = 'tovelin://updater-progress/' + host.label + '/' + nextChannel++;
    args.onEvent = name;
    var id = null;
    var stop = function () {
      if (id !== null) host.unlisten(name, id);
    };
    return host
      .listen(name, function (payload) {
        try {
          onEvent(payload);
        } catch (error) {
          console.error('[updater] progress handler failed:', error);
        }
      })
      .then(function (listenId) {
        id = listenId;
        return host.invoke(command, args);
      })
      .then(
        function (value) {
          stop();
          return value;
        },
        function (error) {
          stop();
          throw error;
        },
      );
  };

  var makeUpdate = function (meta) {
    return Object.freeze({
      rid: meta.rid,
      available: true,
      currentVersion: meta.currentVersion,
      version: meta.version,
      date: meta.date,
      body: meta.body,
      rawJson: meta.rawJson,
      download: function (onEvent, options) {
        return withProgress('plugin:updater|download', meta.rid, onEvent, options);
      },
      install: function () {
        return host.invoke('plugin:updater|install', { rid: meta.rid });
      },
      downloadAndInstall: function (onEvent, options) {
        return withProgress('plugin:updater|download_and_install', meta.rid, onEvent, options);
      },
      close: function () {
        return host.invoke('plugin:resources|close', { rid: meta.rid });
      },
    });
  };

  Object.defineProperty(host, 'updater', {
    value: Object.freeze({
      check: function (options) {
        var args = {};
        if (options && options.timeout !== undefined) args.timeout = options.timeout;
        return host.invoke('plugin:updater|check', args).then(function (meta) {
          return meta ? makeUpdate(meta) : null;
        });
      },
    }),
    enumerable: true,
  });
})();
