// What the program puts in the tray: the menu, the icon and what the menu's items do. The
// desktop side is the platform's TrayBackend.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/core/app_handle.hpp"
#include "platform/tray.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// Builds the menu "Show Panel", "Settings", separator, "Quit" and the icon; the error text
// names the failed step.
tovelin::Result<void> setup_tray(AppHandle& app, tovelin::platform::TrayBackend& tray,
                                 std::span<const uint8_t> png);
// The desktop's tray with the compiled-in icon; it lives until the process ends.
tovelin::Result<void> setup_tray(AppHandle& app);

// Answers a tray-menu item: "show" (the pet, then the main window), "settings" (both as tasks,
// results dropped) or "quit".
void handle_tray_menu(AppHandle& app, std::string_view id);

}  // namespace tovelin_lib
