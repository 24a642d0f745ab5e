// The pet window's commands and its view of the desktop.
#include "desktop_surfaces/desktop_surfaces.hpp"
#include "lib/core/commands.hpp"
#include "lib/pet/pet_window.hpp"
#include "lib/pet/screen_bounds.hpp"
#include "lib/pet/surfaces.hpp"

namespace tovelin_lib {

namespace {

constexpr const char* kPetMissing = "Pet window not found";

}  // namespace

tovelin::Result<void> hide_pet(AppHandle& app) {
  auto pet = app.windows.window("pet");
  if (!pet) return {};
  return pet->hide();
}

tovelin::Result<void> show_pet(AppHandle& app) {
  auto pet = app.windows.window("pet");
  if (!pet) return {};
  // show() maps the window without presenting it, so it does not ask for the focus.
  return pet->show();
}

namespace commands {

CommandResult get_desktop_surfaces(AppHandle& app, const CommandArgs&) {
  // The command result is a sorted nlohmann::json: values and nesting survive the
  // conversion, the key order of the sample's JSON form does not.
  return nlohmann::ordered_json(desktop_surfaces::collect(app));
}

CommandResult get_visible_windows(AppHandle& app, const CommandArgs&) {
  return desktop_surfaces::legacy_visible_windows(app);
}

CommandResult get_screen_bounds(AppHandle& app, const CommandArgs&) {
  auto pet = app.windows.window("pet");
  if (!pet) return tovelin::make_error(kPetMissing);
  auto monitors = app.windows.available_monitors();
  if (!monitors) return std::move(monitors).take_error();
  std::optional<double> pet_scale;
  if (!monitors->empty()) {
    // A failing query is no error here: the scale then comes from the monitor list.
    if (auto current = pet->current_monitor(); current && current->has_value()) {
      pet_scale = (*current)->scale_factor;
    }
  }
  return to_json(screen_bounds(*monitors, pet_scale));
}

CommandResult get_monitor_areas(AppHandle& app, const CommandArgs&) {
  auto monitors = app.windows.available_monitors();
  if (!monitors) return std::move(monitors).take_error();
  return monitor_areas_json(*monitors);
}

CommandResult get_pet_position(AppHandle& app, const CommandArgs&) {
  auto pet = app.windows.window("pet");
  if (!pet) return tovelin::make_error(kPetMissing);
  auto position = pet->outer_position();
  if (!position) return std::move(position).take_error();
  return nlohmann::json::array({position->x, position->y});
}

CommandResult show_pet(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::show_pet(app));
}

CommandResult hide_pet(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::hide_pet(app));
}

}  // namespace commands

}  // namespace tovelin_lib
