// Placement and GTK compute in doubles; the window interface takes whole physical pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tovelin::platform {

// A position: truncated toward zero, clamped to the signed 32-bit range, NaN as 0.
inline int32_t to_physical_coordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (value <= kMin) return std::numeric_limits<int32_t>::min();
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// A size: truncated toward zero, clamped to the unsigned 32-bit range, NaN as 0.
inline uint32_t to_physical_length(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  if (value >= kMax) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace tovelin::platform
