/*
 * Places the pet window at its starting corner from its monitor's bounds and scale, and combines
 * that with building the tray for callers that supply their own tray backend and icon.
 */
#include "lib/app/setup.hpp"

#include <optional>

#include "lib/app/tray.hpp"
#include "lib/context/context.hpp"
#include "platform/physical_pixels.hpp"

namespace tovelin_lib {

void place_pet_at_start(AppHandle& app) {
  auto pet = app.windows.window("pet");
  if (!pet) return;
  double right = tovelin::platform::kFallbackScreenWidth;
  double bottom = tovelin::platform::kFallbackScreenHeight;
  double s = 1;
  if (auto monitor = pet->current_monitor(); monitor.ok() && monitor.value()) {
    const auto& m = *monitor.value();
    right = double(m.position.x) + double(m.size.width);
    bottom = double(m.position.y) + double(m.size.height);
    s = m.scale_factor;
  }
  // 2 logical pixels inside the monitor's corner (not its work area), at the pet's size in the
  // window table.
  const auto size = window_table_size("pet");
  // Example: a 3840-wide monitor at x 0 with scale 2 and a pet 100 logical pixels wide gives 3840
  // - 200 - 4 = 3636.
  const double x = (right - size.width * s) - (s + s);
  const double y = (bottom - size.height * s) - (s + s);
  (void)pet->set_position(
      {tovelin::platform::to_physical_coordinate(x), tovelin::platform::to_physical_coordinate(y)});
}

tovelin::Result<void> setup_app(AppHandle& app, tovelin::platform::TrayBackend& tray,
                                std::span<const uint8_t> icon_png) {
  // The tray comes first: when it fails, the pet is not moved and the tray's error is passed on.
  if (auto made = setup_tray(app, tray, icon_png); !made) return made;
  place_pet_at_start(app);
  return {};
}

}  // namespace tovelin_lib
