// The setup step's pet placement and the context-menu command against real GTK windows
// built from the window table, read back from the X server (scripts/with-x: Xvfb + openbox).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "lib/app/setup.hpp"
#include "lib/context/context.hpp"
#include "lib/core/commands.hpp"
#include "platform/gtk_windows.hpp"
#include "platform/monitor_cache.hpp"
#include "platform/ui_thread.hpp"
#include "support/fake_windows.hpp"
#include "support/handle.hpp"

// Last: Xlib's macros (None, Status...) would break the headers above.
#include <gdk/gdkx.h>

namespace {

using tovelin::platform::GtkAppWindow;
using tovelin::platform::GtkWindowSystem;

struct XGeometry {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  bool mapped = false;
  bool operator==(const XGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const XGeometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y
             << (g.mapped ? " mapped" : " unmapped");
}

// What the X server says, on a connection of our own.
class XServer {
 public:
  XServer() : connection_(xcb_connect(nullptr, nullptr)) {}

  XGeometry geometry(xcb_window_t window) {
    XGeometry result;
    tovelin::MallocPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
        connection_.get(), xcb_get_geometry(connection_.get(), window), nullptr));
    if (!geometry) return result;
    tovelin::MallocPtr<xcb_translate_coordinates_reply_t> translated(
        xcb_translate_coordinates_reply(
            connection_.get(),
            xcb_translate_coordinates(connection_.get(), window, geometry->root, 0, 0), nullptr));
    tovelin::MallocPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(
            connection_.get(), xcb_get_window_attributes(connection_.get(), window), nullptr));
    result.width = geometry->width;
    result.height = geometry->height;
    if (translated) result.x = translated->dst_x, result.y = translated->dst_y;
    if (attributes) result.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    return result;
  }

 private:
  tovelin::Handle<xcb_connection_t*, xcb_disconnect> connection_;
};

class GtkWindowCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
    tovelin::platform::ui::adopt_current_thread();
    system_ = new GtkWindowSystem();
    for (const auto& config : tovelin_lib::window_table()) {
      auto window = std::make_shared<GtkAppWindow>(config, tovelin::platform::RawIcon{});
      if (config.visible) gtk_widget_show_all(GTK_WIDGET(window->gtk()));
      system_->add(window);
    }
  }

  GtkWindowCommands() : handle_{*system_, events_, tasks_, state_, [](int) {}} {}

  static xcb_window_t xid(std::string_view label) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(system_->find(label)->gtk()));
    return window ? static_cast<xcb_window_t>(GDK_WINDOW_XID(window)) : 0;
  }

  // Runs the loop until the X server shows what the test waits for (or 5 s pass).
  template <class Predicate>
  XGeometry wait_until(std::string_view label, Predicate done) {
    XGeometry seen;
    for (int i = 0; i < 1000; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (xcb_window_t window = xid(label)) seen = x_.geometry(window);
      if (done(seen)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen;
  }
  XGeometry wait_for(std::string_view label, const XGeometry& expected) {
    return wait_until(label, [&](const XGeometry& seen) { return seen == expected; });
  }

  // Runs a command on a worker thread, as the dispatcher does, while this thread runs the loop.
  tovelin_lib::commands::CommandResult on_worker(tovelin_lib::commands::CommandResult (*body)(
      tovelin_lib::AppHandle&, const tovelin_lib::CommandArgs&)) {
    std::optional<tovelin_lib::commands::CommandResult> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      const nlohmann::json none = nlohmann::json::object();
      result.emplace(body(handle_, tovelin_lib::CommandArgs("test", none)));
      done = true;
    });
    while (!done) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    return std::move(*result);
  }

  static inline GtkWindowSystem* system_ = nullptr;
  tovelin::testing::FakeEvents events_;
  tovelin::platform::TaskPool tasks_;
  tovelin_lib::AppState state_;
  tovelin_lib::AppHandle handle_;
  XServer x_;
};

TEST_F(GtkWindowCommands, PetStartsInTheCornerOfTheMonitorGdkReports) {
  ASSERT_TRUE(wait_until("pet", [](const XGeometry& seen) { return seen.mapped; }).mapped);
  auto monitor = system_->find("pet")->current_monitor();
  ASSERT_TRUE(monitor.ok());
  ASSERT_TRUE(monitor.value().has_value());
  EXPECT_EQ(monitor.value()->position, (tovelin::platform::PhysicalPosition{0, 0}));
  EXPECT_EQ(monitor.value()->size, (tovelin::platform::PhysicalSize{1920, 1080}));
  EXPECT_EQ(monitor.value()->scale_factor, 1.0);
  auto scale = system_->find("pet")->monitor_scale_factor();
  ASSERT_TRUE(scale.ok());
  EXPECT_EQ(scale.value(), std::optional<double>(1.0));

  tovelin_lib::place_pet_at_start(handle_);
  EXPECT_EQ(wait_for("pet", {1718, 878, 200, 200, true}), (XGeometry{1718, 878, 200, 200, true}));
}

TEST_F(GtkWindowCommands, ContextMenuIsSizedAndPlacedBesideThePet) {
  tovelin_lib::place_pet_at_start(handle_);
  wait_for("pet", {1718, 878, 200, 200, true});
  auto shown = on_worker(tovelin_lib::commands::show_fab_context_menu);
  ASSERT_TRUE(shown.ok()) << shown.error();
  const XGeometry expected{1490, 732, 220, 340, true};
  EXPECT_EQ(wait_for("fab-menu", expected), expected);

  auto hidden = on_worker(tovelin_lib::commands::hide_fab_context_menu);
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  EXPECT_FALSE(wait_for("fab-menu", {1490, 732, 220, 340, false}).mapped);
}

// Also: a resize right after showing a window moved while hidden keeps the new position (the
// quick panel sizes itself as soon as it is shown).
TEST_F(GtkWindowCommands, WindowTheUserMayNotResizeIsStillSizedByTheProgram) {
  auto menu = system_->find("fab-menu");
  ASSERT_FALSE(menu->config().resizable);
  ASSERT_TRUE(menu->set_position({200, 100}).ok());
  ASSERT_TRUE(menu->show().ok());
  for (tovelin::platform::PhysicalSize size :
       {tovelin::platform::PhysicalSize{150, 250}, tovelin::platform::PhysicalSize{320, 400},
        tovelin::platform::PhysicalSize{220, 340}}) {
    ASSERT_TRUE(menu->set_size(size).ok());
    const XGeometry expected{200, 100, size.width, size.height, true};
    EXPECT_EQ(wait_for("fab-menu", expected), expected);
  }
  ASSERT_TRUE(menu->hide().ok());
}

// GTK does not know where an unmapped window is: a hidden window answers where it was, and
// showing it puts it back there.
TEST_F(GtkWindowCommands, AHiddenWindowKeepsItsPlace) {
  auto pet = system_->find("pet");
  auto at = [](int x, int y) {
    return [x, y](const XGeometry& g) { return g.mapped && g.x == x && g.y == y; };
  };
  ASSERT_TRUE(pet->set_position({640, 360}).ok());
  const XGeometry placed = wait_until("pet", at(640, 360));
  ASSERT_TRUE(at(640, 360)(placed)) << placed;

  ASSERT_TRUE(pet->hide().ok());
  const XGeometry hidden = wait_until("pet", [](const XGeometry& g) { return !g.mapped; });
  ASSERT_FALSE(hidden.mapped) << hidden;
  auto outer = pet->outer_position();
  ASSERT_TRUE(outer.ok());
  EXPECT_EQ(std::make_pair(outer->x, outer->y), std::make_pair(640, 360));

  ASSERT_TRUE(pet->show().ok());
  const XGeometry back = wait_until("pet", at(640, 360));
  EXPECT_TRUE(at(640, 360)(back)) << back;
}

TEST_F(GtkWindowCommands, APanelMovedAsItHidesShowsWhereItIsAskedToNext) {
  auto quick = system_->find("quick");
  auto at = [](int x, int y) {
    return [x, y](const XGeometry& g) { return g.mapped && g.x == x && g.y == y; };
  };
  ASSERT_TRUE(quick->set_position({400, 300}).ok());
  ASSERT_TRUE(quick->show().ok());
  const XGeometry first = wait_until("quick", at(400, 300));
  ASSERT_TRUE(at(400, 300)(first)) << first;
  // What a click on the pet does to a shown panel: it is placed beside the pet, then hidden.
  ASSERT_TRUE(quick->set_position({900, 500}).ok());
  ASSERT_TRUE(quick->hide().ok());
  const XGeometry hidden = wait_until("quick", [](const XGeometry& g) { return !g.mapped; });
  ASSERT_FALSE(hidden.mapped) << hidden;
  // Opened again where it first showed.
  ASSERT_TRUE(quick->set_position({400, 300}).ok());
  ASSERT_TRUE(quick->show().ok());
  const XGeometry again = wait_until("quick", [](const XGeometry& g) { return g.mapped; });
  EXPECT_TRUE(at(400, 300)(again)) << again;
  ASSERT_TRUE(quick->hide().ok());
  wait_until("quick", [](const XGeometry& g) { return !g.mapped; });
}

TEST_F(GtkWindowCommands, MonitorsAreReadAgainWhenTheWorkAreaChanges) {
  int told = 0;
  static int* counter = nullptr;
  counter = &told;
  tovelin::platform::on_monitors_changed([] { ++*counter; });
  auto before = system_->available_monitors();
  ASSERT_TRUE(before.ok() && !before->empty());
  const auto full = before->front();

  // A panel along the bottom, as a window manager with a task bar announces it. Each change is
  // checked (a round trip), so it has reached the server before the next step; the work area is
  // put back whatever the test finds, or the pet tests after it would see the panel.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto atom = [c](const char* name) {
    tovelin::MallocPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  };
  const xcb_atom_t workarea = atom("_NET_WORKAREA");
  auto set_work_area = [c, screen, workarea](const uint32_t(&area)[4]) {
    tovelin::MallocPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, screen->root, workarea,
                                       XCB_ATOM_CARDINAL, 32, 4, area)));
    return !error;
  };
  const uint32_t whole[4] = {0, 0, full.size.width, full.size.height};
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    set_work_area(whole);
    xcb_disconnect(c);
  }};

  const uint32_t area[4] = {0, 0, full.size.width, full.size.height - 40};
  ASSERT_TRUE(set_work_area(area));
  for (int i = 0; i < 1000 && told == 0; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(told, 1);
  auto after = system_->available_monitors();
  ASSERT_TRUE(after.ok() && !after->empty());
  EXPECT_EQ(after->front().work_area_size.height, full.size.height - 40);
  EXPECT_EQ(after->front().size, full.size);

  ASSERT_TRUE(set_work_area(whole));
  for (int i = 0; i < 1000 && told == 1; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(told, 2);
  EXPECT_EQ(system_->available_monitors()->front().work_area_size.height, full.size.height);
}

}  // namespace
