/*
 * Builds the four plugin page scripts, in the order autostart, process, shell, updater, by copying
 * each embedded byte array into a named text script.
 */
#include "platform/plugin_scripts.hpp"
#include "page_api_data.hpp"

#include <cstddef>

namespace tovelin::platform {

namespace {

PageScript script(const char* name, const unsigned char* data, std::size_t size) {
  // Copies exactly size bytes, so the embedded data needs no terminating zero byte.
  return {name, std::string(reinterpret_cast<const char*>(data), size)};
}

}  // namespace

std::vector<PageScript> plugin_page_scripts() {
  using namespace tovelin_generated;
  return {
      script("autostart", kPageApi_autostart, kPageApi_autostart_size),
      script("process", kPageApi_process, kPageApi_process_size),
      script("shell", kPageApi_shell, kPageApi_shell_size),
      script("updater", kPageApi_updater, kPageApi_updater_size),
  };
}

}  // namespace tovelin::platform
