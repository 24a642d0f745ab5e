#include <chrono>
#include <cstdint>

namespace tovelin_lib::desktop_surfaces {

// Milliseconds since the epoch, negative for a clock set before 1970.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tovelin_lib::desktop_surfaces
