#pragma once

#include <cstdint>
#include <span>

#include "lib/core/app_handle.hpp"
#include "platform/tray.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// The one-time setup on the loop's first turn: the tray and the pet's start corner. A failure
// is a start-up failure (the message names the step).
tovelin::Result<void> setup_app(AppHandle& app);
// The same with a given tray and icon (tests).
tovelin::Result<void> setup_app(AppHandle& app, tovelin::platform::TrayBackend& tray,
                                std::span<const uint8_t> icon_png);

// Moves the pet 2 logical pixels inside the bottom-right corner of its monitor (a 1920 x 1080
// screen at scale 1 when the monitor is unknown). Never fails.
void place_pet_at_start(AppHandle& app);

}  // namespace tovelin_lib
