// The tray icon and its menu on the desktop, behind TrayBackend so that what the program puts
// in the tray, and in which order, can be tested with a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform {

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
  virtual Result<void> create_item(std::string_view id, std::string_view text) = 0;
  virtual Result<void> create_separator() = 0;
  // The menu of every entry created so far, in creation order.
  virtual Result<void> create_menu() = 0;
  // The icon carrying the menu; on_item gets the id of each activated item (UI thread).
  virtual Result<void> create_icon(const TrayPicture& picture, std::string_view tooltip,
                                   TrayMenuHandler on_item) = 0;
};

// GTK menu items and an AppIndicator loaded at run time. UI thread only.
std::unique_ptr<TrayBackend> make_desktop_tray();

// Decodes an image file's bytes (a PNG) into 8-bit RGBA.
Result<TrayPicture> decode_tray_icon(std::span<const uint8_t> bytes);

}  // namespace tovelin::platform
