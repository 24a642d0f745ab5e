// Launch-at-login binding: __TOVELIN__.autostart.{enable, disable, isEnabled}.
'use strict';
(function () {
  var host = window.__TOVELIN__;
  if (!host || host.autostart) return;
  Object.defineProperty(host, 'autostart', {
    value: Object.freeze({
      enable: function () {
        return host.invoke('plugin:autostart|enable', {});
      },
      disable: function () {
        return host.invoke('plugin:autostart|disable', {});
      },
      isEnabled: function () {
        return host.invoke('plugin:autostart|is_enabled', {});
      },
    }),
    enumerable: true,
  });
})();
