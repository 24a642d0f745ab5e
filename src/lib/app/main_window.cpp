/*
 * Window commands for the page, each acting on the window named "main". When that window does not
 * exist, the commands succeed with a null answer, and is_maximized answers false. Platform results
 * become command answers through null_answer.
 */
#include "lib/app/main_window.hpp"

#include "lib/core/commands.hpp"

namespace tovelin_lib {

namespace {

constexpr const char* kMain = "main";

using commands::CommandResult;
using commands::null_answer;

// Runs one operation on "main" when it exists; a missing window is success.
template <class Operation>
CommandResult on_main(AppHandle& app, Operation operation) {
  auto main = app.windows.window(kMain);
  if (!main) return nlohmann::json(nullptr);
  return null_answer(operation(*main));
}

}  // namespace

tovelin::Result<void> expand_panel(AppHandle& app) {
  auto main = app.windows.window(kMain);
  if (!main) return {};
  // Focus is requested only after show succeeds; a failed show is returned and focus is not
  // attempted.
  if (auto shown = main->show(); !shown) return shown;
  return main->set_focus();
}

tovelin::Result<void> show_settings(AppHandle& app) {
  auto main = app.windows.window(kMain);
  if (!main) return {};
  if (auto shown = main->show(); !shown) return shown;
  if (auto focused = main->set_focus(); !focused) return focused;
  (void)app.events.emit("open-settings", nullptr);
  return {};
}

namespace commands {

CommandResult expand_panel(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::expand_panel(app));
}

CommandResult show_settings(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::show_settings(app));
}

CommandResult collapse_panel(AppHandle& app, const CommandArgs&) {
  return on_main(app, [](tovelin::platform::Window& main) { return main.hide(); });
}

// Closing only hides: the page keeps its state for the next show.
CommandResult window_close(AppHandle& app, const CommandArgs&) {
  return on_main(app, [](tovelin::platform::Window& main) { return main.hide(); });
}

CommandResult window_minimize(AppHandle& app, const CommandArgs&) {
  return on_main(app, [](tovelin::platform::Window& main) { return main.minimize(); });
}

CommandResult window_maximize(AppHandle& app, const CommandArgs&) {
  return on_main(app, [](tovelin::platform::Window& main) {
    auto maximized = main.is_maximized();
    // A failed query counts as not maximized, so the toggle then maximizes.
    const bool is_maximized = maximized.ok() && maximized.value();
    return is_maximized ? main.unmaximize() : main.maximize();
  });
}

CommandResult is_maximized(AppHandle& app, const CommandArgs&) {
  auto main = app.windows.window(kMain);
  if (!main) return nlohmann::json(false);
  auto maximized = main->is_maximized();
  // Unlike window_maximize, a failed query here is returned as an error.
  if (!maximized) return std::move(maximized).take_error();
  return nlohmann::json(maximized.value());
}

}  // namespace commands

}  // namespace tovelin_lib
