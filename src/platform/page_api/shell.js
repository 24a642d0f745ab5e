// Shell binding: __TOVELIN__.shell.open(address) for http, https and mailto addresses.
'use strict';
(function () {
  var host = window.__TOVELIN__;
  if (!host || host.shell) return;
  Object.defineProperty(host, 'shell', {
    value: Object.freeze({
      open: function (address) {
        return host.invoke('plugin:shell|open', { path: String(address) });
      },
    }),
    enumerable: true,
  });
})();
