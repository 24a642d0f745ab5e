#include "platform/plugin_scripts.hpp"

#include <cstddef>

namespace tovelin_generated {
extern const unsigned char kPageApi_autostart[];
extern const std::size_t kPageApi_autostart_size;
extern const unsigned char kPageApi_process[];
extern const std::size_t kPageApi_process_size;
extern const unsigned char kPageApi_shell[];
extern const std::size_t kPageApi_shell_size;
extern const unsigned char kPageApi_updater[];
extern const std::size_t kPageApi_updater_size;
}  // namespace tovelin_generated

namespace tovelin::platform {

namespace {

PageScript script(const char* name, const unsigned char* data, std::size_t size) {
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
