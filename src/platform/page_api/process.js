// Process binding: __TOVELIN__.process.{exit, relaunch}.
'use strict';
(function () {
  var host = window.__TOVELIN__;
  if (!host || host.process) return;
  Object.defineProperty(host, 'process', {
    value: Object.freeze({
      exit: function (code) {
        return host.invoke('plugin:process|exit', { code: code === undefined ? 0 : code });
      },
      relaunch: function () {
        return host.invoke('plugin:process|restart', {});
      },
    }),
    enumerable: true,
  });
})();
