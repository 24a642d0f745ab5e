/*
 * Builds the script the test host injects into each page. It defines a global holding the pet
 * pins, parsed from JSON text, and a listener table, then wraps the page's message handler so that
 * each listen or unlisten the program answers without an "error" key adds or removes one count for
 * that event.
 */
#include "host/page_hooks.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace tovelin::testing {

namespace {

// Counts the listeners the program has confirmed, from the page API's own requests.
constexpr const char* kListening = R"JS(
(function () {
  var hooks = window.__TOVELIN_TEST__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovelin;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  handler.postMessage = function (message) {
    var sent = post(message);
    var request = null;
    try { request = JSON.parse(message); } catch (e) {}
    if (request && request.args && typeof request.args.event === 'string') {
      var name = request.args.event;
      var step = request.cmd === 'plugin:event|listen' ? 1 : request.cmd === 'plugin:event|unlisten' ? -1 : 0;
      if (step !== 0) {
        sent.then(function (text) {
          if (!('error' in JSON.parse(text))) hooks.listening[name] = (hooks.listening[name] || 0) + step;
        }, function () {});
      }
    }
    return sent;
  };
})();
)JS";

}  // namespace

// A null or empty argument gives an empty pins object.
std::string page_hooks_script(const char* pet_pins) {
  nlohmann::json pins = nlohmann::json::object();
  if (pet_pins != nullptr && *pet_pins != '\0') {
    // allow_exceptions is false, so bad JSON gives a discarded value instead of throwing, and the
    // test below rejects it.
    pins = nlohmann::json::parse(pet_pins, nullptr, false);
    // Valid JSON that is not an object, such as an array or a number, is also replaced by {}.
    if (!pins.is_object()) {
      std::fprintf(stderr, "test host: TOVELIN_TEST_PET is not a JSON object, ignored\n");
      pins = nlohmann::json::object();
    }
  }
  // ensure_ascii: the text is a valid script literal whatever it holds
  return "window.__TOVELIN_TEST__ = {pet: " + pins.dump(-1, ' ', true) + ", listening: {}};\n" +
         kListening;
}

}  // namespace tovelin::testing
