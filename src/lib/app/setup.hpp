#pragma once

#include <cstdint>
#include <span>

#include "lib/core/app_handle.hpp"
#include "platform/tray.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// The tray and the pet's start corner with a given tray and icon; a failure names the step.
// The program itself places the pet on the loop's first turn and makes its tray once the pet
// is drawn (see run.cpp).
tovelin::Result<void> setup_app(AppHandle& app, tovelin::platform::TrayBackend& tray,
                                std::span<const uint8_t> icon_png);

// Moves the pet 2 logical pixels inside the bottom-right corner of its monitor (a 1920 x 1080
// screen at scale 1 when the monitor is unknown). Never fails.
void place_pet_at_start(AppHandle& app);

}  // namespace tovelin_lib
