// The tray icon and its menu. The desktop side (GTK menu, Ayatana AppIndicator) sits behind
// TrayBackend so the order of the steps and their failure texts can be tested with a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// 8-bit RGBA pixels, rows top to bottom, no padding.
struct TrayPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

using TrayMenuHandler = std::function<void(std::string_view id)>;

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  virtual tovelin::Result<void> create_item(std::string_view id, std::string_view text) = 0;
  virtual tovelin::Result<void> create_separator() = 0;
  // The menu of every entry created so far, in creation order.
  virtual tovelin::Result<void> create_menu() = 0;
  // The icon carrying the menu; on_item gets the id of each activated item (UI thread).
  virtual tovelin::Result<void> create_icon(const TrayPicture& picture, std::string_view tooltip,
                                            TrayMenuHandler on_item) = 0;
};

// GTK menu items and an AppIndicator loaded at run time. UI thread only.
std::unique_ptr<TrayBackend> make_desktop_tray();

// Decodes a PNG into 8-bit RGBA (an alpha channel is added when the image has none).
tovelin::Result<TrayPicture> decode_tray_icon(std::span<const uint8_t> png);

// Builds the menu "Show Panel", "Settings", separator, "Quit" and the icon; the error text
// names the failed step.
tovelin::Result<void> setup_tray(AppHandle& app, TrayBackend& tray, std::span<const uint8_t> png);
// The desktop's tray with the compiled-in icon; it lives until the process ends.
tovelin::Result<void> setup_tray(AppHandle& app);

// Answers a tray-menu item: "show", "settings" (both as tasks, results dropped) or "quit".
void handle_tray_menu(AppHandle& app, std::string_view id);

}  // namespace tovelin_lib
