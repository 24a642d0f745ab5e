/*
 * Turns system-clock times into whole milliseconds since the epoch, with pre-epoch times clamped
 * to zero.
 */
#include <chrono>
#include <cstdint>

#include "desktop_surfaces/desktop_surfaces.hpp"

namespace tovelin_lib::desktop_surfaces {

std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // A time before the epoch would become a huge unsigned number, so it returns 0 instead.
  if (since < system_clock::duration::zero()) return 0;
  // duration_cast truncates, e.g. 1999 µs gives 1 ms.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

std::uint64_t now_ms() {
  return ms_since_epoch(std::chrono::system_clock::now());
}

}  // namespace tovelin_lib::desktop_surfaces
