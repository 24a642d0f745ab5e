/*
 * Shows, hides and places the quick panel, the notepad and the context menu, and wraps these as
 * page commands. Panels are placed beside the pet through position_panel_next_to_pet before they
 * are shown and focused, and then an event announces them. A missing window is no error for the
 * toggles, but it is one for the context menu. The context menu is sized from the window table and
 * placed beside the anchor window, which is the FAB window or else the pet.
 */
#include "lib/companions/companion_windows.hpp"

#include <algorithm>
#include <memory>

#include "lib/companions/placement.hpp"
#include "lib/context/context.hpp"
#include "lib/core/commands.hpp"
#include "platform/physical_pixels.hpp"

namespace tovelin_lib {

namespace {

using commands::CommandResult;
using tovelin::platform::Window;

// Logical pixels; multiplied by the monitor's scale before use.
constexpr double kMenuMargin = 8;
// The menu's top edge sits this share of the anchor's height below the anchor's top.
constexpr double kMenuDrop = 0.18;

// A failing visibility query counts as hidden.
bool shown(Window& window) {
  auto visible = window.is_visible();
  return visible.ok() && visible.value();
}

tovelin::Result<void> show_and_focus(Window& window) {
  if (auto result = window.show(); !result) return result;
  return window.set_focus();
}

// Keeps only success or the error; the placement itself is dropped.
tovelin::Result<void> place(AppHandle& app, const char* label) {
  auto placed = position_panel_next_to_pet(app, label);
  if (!placed) return std::move(placed).take_error();
  return {};
}

std::shared_ptr<Window> fab_anchor(AppHandle& app) {
  if (auto fab = app.windows.window("fab")) return fab;
  return app.windows.window("pet");
}

}  // namespace

// A visible notepad is hidden; otherwise it is placed, shown and focused, and "notepad-shown" goes
// out only after all three succeed.
tovelin::Result<void> toggle_notepad(AppHandle& app) {
  auto notepad = app.windows.window("notepad");
  if (!notepad) return {};
  if (shown(*notepad)) return notepad->hide();
  if (auto placed = place(app, "notepad"); !placed) return placed;
  if (auto result = show_and_focus(*notepad); !result) return result;
  (void)app.events.emit("notepad-shown", nullptr);
  return {};
}

tovelin::Result<void> toggle_quick_panel(AppHandle& app) {
  // With no quick panel window, the FAB toggles the notepad instead.
  if (!app.windows.window("quick")) return toggle_notepad(app);
  // Placed before the visibility is read, so a panel being hidden moves along with the pet.
  if (auto placed = place(app, "quick"); !placed) return placed;
  auto quick = app.windows.window("quick");
  if (!quick) return {};
  // A visible panel is only hidden, and no event is sent.
  if (shown(*quick)) return quick->hide();
  if (auto placed = place(app, "quick"); !placed) return placed;
  if (auto result = show_and_focus(*quick); !result) return result;
  (void)app.events.emit("quick-panel-shown", nullptr);
  return {};
}

tovelin::Result<void> hide_fab_context_menu(AppHandle& app) {
  auto menu = app.windows.window("fab-menu");
  if (!menu || !shown(*menu)) return {};
  return menu->hide();
}

namespace commands {

CommandResult toggle_quick_panel(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::toggle_quick_panel(app));
}

CommandResult toggle_notepad(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::toggle_notepad(app));
}

CommandResult hide_fab_context_menu(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::hide_fab_context_menu(app));
}

CommandResult update_quick_panel_position(AppHandle& app, const CommandArgs&) {
  return null_answer(tovelin_lib::position_visible_companions(app));
}

CommandResult fab_click(AppHandle& app, const CommandArgs&) {
  (void)tovelin_lib::hide_fab_context_menu(app);
  return null_answer(tovelin_lib::toggle_quick_panel(app));
}

CommandResult show_fab_context_menu(AppHandle& app, const CommandArgs&) {
  auto anchor = fab_anchor(app);
  if (!anchor) return tovelin::make_error("FAB window not found");
  auto menu = app.windows.window("fab-menu");
  if (!menu) return tovelin::make_error("FAB menu window not found");

  auto position = anchor->outer_position();
  if (!position) return std::move(position).take_error();
  auto size = anchor->outer_size();
  if (!size) return std::move(size).take_error();

  // Without a monitor, the bounds are the whole fallback screen with no margin, at scale 1.
  double left = 0;
  double top = 0;
  double right = tovelin::platform::kFallbackScreenWidth;
  double bottom = tovelin::platform::kFallbackScreenHeight;
  double s = 1;
  if (auto monitor = anchor->current_monitor(); monitor.ok() && monitor.value()) {
    const auto& m = *monitor.value();
    s = m.scale_factor;
    left = double(m.position.x) + kMenuMargin * s;
    top = double(m.position.y) + kMenuMargin * s;
    right = double(m.position.x) + double(m.size.width) - kMenuMargin * s;
    bottom = double(m.position.y) + double(m.size.height) - kMenuMargin * s;
  }

  const auto menu_size = window_table_size("fab-menu");
  const double mw = menu_size.width * s;
  const double mh = menu_size.height * s;
  const double margin = kMenuMargin * s;
  const double ax = position->x;
  const double ay = position->y;
  const double aw = size->width;
  const double ah = size->height;

  double x = 0;
  // Prefers the anchor's right, then its left, then centred on it. Example at scale 1 on a
  // 1920-wide monitor (right bound 1912): an anchor at 1800 that is 100 wide and a menu 200 wide
  // give 1800+100+8+200 = 2108, which is too far, while 1800-8-200 = 1592 fits, so x = 1592.
  if (ax + aw + margin + mw <= right) {
    x = ax + aw + margin;
  } else if (ax - margin - mw >= left) {
    x = ax - margin - mw;
  } else {
    x = std::min(std::max(ax + aw / 2 - mw / 2, left), right - mw);
  }
  // Example: an anchor at y 500 that is 100 high gives 518 before clamping; bottom - mh wins when
  // the menu is taller than the range.
  const double y = std::min(std::max(ay + kMenuDrop * ah, top), bottom - mh);

  // Hidden first so the menu never shows at its old place with its new size.
  (void)menu->hide();
  if (auto r = menu->set_size(
          {tovelin::platform::to_physical_length(mw), tovelin::platform::to_physical_length(mh)});
      !r) {
    return std::move(r).take_error();
  }
  if (auto r = menu->set_position({tovelin::platform::to_physical_coordinate(x),
                                   tovelin::platform::to_physical_coordinate(y)});
      !r) {
    return std::move(r).take_error();
  }
  return null_answer(show_and_focus(*menu));
}

CommandResult get_fab_position(AppHandle& app, const CommandArgs&) {
  auto anchor = fab_anchor(app);
  if (!anchor) return tovelin::make_error("FAB window not found");
  auto position = anchor->outer_position();
  if (!position) return std::move(position).take_error();
  // Physical pixels of the anchor's outer top-left corner, as [x, y].
  return nlohmann::json::array({double(position->x), double(position->y)});
}

}  // namespace commands

}  // namespace tovelin_lib
