#include "lib/app/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "asset_data.hpp"
#include "lib/app/main_window.hpp"
#include "support/glib_handles.hpp"

namespace tovelin_lib {

namespace {

constexpr const char* kTooltip = "Tovelin";

tovelin::Error step_failed(const char* step, const std::string& error) {
  return tovelin::make_error(std::string(step) + ": " + error);
}

}  // namespace

tovelin::Result<TrayPicture> decode_tray_icon(std::span<const uint8_t> png) {
  auto loader = tovelin::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  tovelin::ErrorPtr error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), error.out());
  // Closed in every case: an open loader complains when it is finalised.
  tovelin::ErrorPtr close_error;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? close_error.out() : nullptr);
  if (!written) return tovelin::make_error(tovelin::message_of(error, "unreadable image"));
  if (!closed) return tovelin::make_error(tovelin::message_of(close_error, "truncated image"));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return tovelin::make_error("no image in the data");

  auto rgba = tovelin::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
      gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
    return tovelin::make_error("unsupported pixel format");
  }
  TrayPicture picture;
  picture.width = gdk_pixbuf_get_width(rgba.get());
  picture.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const std::size_t row = std::size_t(picture.width) * 4;
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  picture.rgba.resize(row * std::size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(picture.rgba.data() + row * std::size_t(y), pixels + std::size_t(stride) * y, row);
  }
  return picture;
}

tovelin::Result<void> setup_tray(AppHandle& app, TrayBackend& tray, std::span<const uint8_t> png) {
  if (auto r = tray.create_item("show", "Show Panel"); !r) {
    return step_failed("failed to create show menu item", r.error());
  }
  if (auto r = tray.create_item("settings", "Settings"); !r) {
    return step_failed("failed to create settings menu item", r.error());
  }
  if (auto r = tray.create_separator(); !r) {
    return step_failed("failed to create separator", r.error());
  }
  if (auto r = tray.create_item("quit", "Quit"); !r) {
    return step_failed("failed to create quit menu item", r.error());
  }
  if (auto r = tray.create_menu(); !r) return step_failed("failed to create tray menu", r.error());
  auto picture = decode_tray_icon(png);
  if (!picture) return step_failed("failed to decode tray icon", picture.error());
  if (auto r = tray.create_icon(picture.value(), kTooltip,
                                [&app](std::string_view id) { handle_tray_menu(app, id); });
      !r) {
    return step_failed("failed to create tray icon", r.error());
  }
  return {};
}

tovelin::Result<void> setup_tray(AppHandle& app) {
  auto tray = make_desktop_tray();
  auto result = setup_tray(app, *tray,
                           {tovelin_generated::kTrayIconPng, tovelin_generated::kTrayIconPng_size});
  // The icon stays on the desktop until the process ends.
  if (result) (void)tray.release();
  return result;
}

void handle_tray_menu(AppHandle& app, std::string_view id) {
  if (id == "quit") {
    app.request_exit(0);
  } else if (id == "show") {
    app.tasks.spawn([&app] { (void)expand_panel(app); });
  } else if (id == "settings") {
    app.tasks.spawn([&app] { (void)show_settings(app); });
  }
}

}  // namespace tovelin_lib
