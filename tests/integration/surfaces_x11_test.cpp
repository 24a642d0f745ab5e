// The X11 collector against a real X server and window manager (scripts/with-x: Xvfb and
// openbox), with windows this test opens itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "desktop_surfaces/x11_collector.hpp"
#include "integration/surface_x11.hpp"
#include "lib/core/commands.hpp"
#include "support/fake_app.hpp"

namespace {

namespace ds = tovelin_lib::desktop_surfaces;
using ds::DesktopSurface;
using ds::DesktopSurfaceResponse;
using ds::SurfaceCapability;
using tovelin::testing::XClient;
using Options = XClient::Options;

// Only the title and position are set; every other option keeps its XClient default, and the tests
// below rely on those defaults giving a decorated 400 by 300 client window.
Options titled(std::string title, std::int16_t x = 100, std::int16_t y = 100) {
  Options options;
  options.wm_name = std::move(title);
  options.x = x;
  options.y = y;
  return options;
}

// Surfaces are identified by "x11:" followed by the window id in decimal, so window 4194307 is
// looked up as "x11:4194307". The scan is linear and returns a pointer into response.surfaces.
// That pointer stays valid only while the response is neither changed nor destroyed. nullptr means
// the collector left the window out.
const DesktopSurface* find(const DesktopSurfaceResponse& response, xcb_window_t window) {
  const std::string id = "x11:" + std::to_string(window);
  for (const auto& surface : response.surfaces) {
    if (surface.id == id) return &surface;
  }
  return nullptr;
}

// Gives the window's position in the window manager's bottom-to-top stacking list, which is what
// the collector must report as zIndex. A window not in the list yields list.size(): for list {7,
// 9, 12}, window 9 gives 1 and window 5 gives 3.
std::int32_t index_in(const std::vector<xcb_window_t>& list, xcb_window_t window) {
  return static_cast<std::int32_t>(std::find(list.begin(), list.end(), window) - list.begin());
}

// Sets or removes environment variables and puts them back when it goes.
class ScopedEnv {
 public:
  // Only the first set of a name records its prior value. So after set("A", "x") and then set("A",
  // "y"), the destructor restores what A held before "x". A null value unsets the variable, and a
  // name that was unset at first is unset again on destruction.
  void set(const char* name, const char* value) {
    if (std::none_of(saved_.begin(), saved_.end(),
                     [&](const auto& e) { return e.first == name; })) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // This also runs when an ASSERT ends the test early, so a failed check cannot leave DISPLAY or
  // WAYLAND_DISPLAY changed for later tests in the process. Each name is saved once, so the order
  // of restoring does not matter.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }

 private:
  // Each name is paired with its value before the first set; nullopt means the variable did not
  // exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One XClient connection is shared by the whole suite. It opens the test windows and reads what
// the window manager publishes. Its X client count, taken before each test, is the yardstick
// TearDown compares against.
class X11Survey : public ::testing::Test {
 protected:
  // client_count stays nullopt when the server lacks X-Resource. It is read only after a
  // successful connection, so SetUp can report the two failures separately.
  static void SetUpTestSuite() {
    x_ = new XClient();
    if (x_->ok()) baseline_ = x_->client_count();
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  // A fatal failure here keeps the test body from running, so no test runs without a display and a
  // usable baseline.
  void SetUp() override {
    ASSERT_TRUE(x_->ok()) << "no X display; run under scripts/with-x";
    ASSERT_TRUE(baseline_) << "the X server does not offer X-Resource";
    // Counted afresh: a program that ran on this display before may still be going away.
    baseline_ = x_->client_count();
  }

  // The client count is checked first, giving the collector's connections up to two seconds to
  // close. The windows are destroyed afterwards, and the wait until the stacking list holds none
  // of them keeps one test's windows out of the next test's stacking and zIndex checks.
  void TearDown() override {
    // Every sample opened its own connection; all of them must be closed again.
    EXPECT_TRUE(XClient::wait_for([] { return x_->client_count() <= baseline_; },
                                  std::chrono::milliseconds(2000)))
        << "X clients now " << x_->client_count().value_or(0) << ", before " << *baseline_;
    for (auto window : opened_) x_->destroy(window);
    // The wait's result is ignored: a window still listed after the default timeout does not fail
    // this test, though it may still be listed during the next one.
    XClient::wait_for([&] {
      auto listed = x_->stacking();
      return std::none_of(opened_.begin(), opened_.end(), [&](xcb_window_t w) {
        return std::find(listed.begin(), listed.end(), w) != listed.end();
      });
    });
  }

  // Windows opened here are recorded for TearDown; windows made with x_->create directly are not,
  // so their tests must destroy them.
  xcb_window_t open(const Options& options) {
    xcb_window_t window = x_->open(options);
    opened_.push_back(window);
    return window;
  }

  // Each call runs the whole collector anew; scale divides every reported coordinate and size, as
  // the reparenting test checks with 2.
  static DesktopSurfaceResponse sample(double scale = 1) { return ds::linux::collect(scale); }

  // Static, so the one connection and its baseline outlive the per-test fixture objects;
  // SetUpTestSuite sets both and TearDownTestSuite frees the connection.
  static inline XClient* x_ = nullptr;
  static inline std::optional<std::uint32_t> baseline_;
  std::vector<xcb_window_t> opened_;
};

// Waiting for four frame extents means the window manager has managed and framed the window before
// it is sampled.
TEST_F(X11Survey, ReparentedWindowsReportTheirScreenPosition) {
  xcb_window_t window = open(titled("Reparent probe", 100, 50));
  ASSERT_TRUE(XClient::wait_for([&] { return x_->frame_extents(window).size() == 4; }));
  auto response = sample();
  ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  const DesktopSurface* surface = find(response, window);
  ASSERT_NE(surface, nullptr);

  // screen_position is the client's position on the root window and parent_offset its offset
  // inside its parent; they differ only once the window manager has put the client into a frame.
  const auto [screen_x, screen_y] = x_->screen_position(window);
  const auto [frame_x, frame_y] = x_->parent_offset(window);
  EXPECT_NE(std::make_pair(screen_x, screen_y), std::make_pair(frame_x, frame_y))
      << "the window manager reparented the window into a frame";
  EXPECT_GE(screen_x, 100);
  EXPECT_GE(screen_y, 50);
  // The frame around the client, in screen coordinates.
  const auto extents = x_->frame_extents(window);
  // Extents are read as left, right, top, bottom. With extents {1, 1, 22, 1} and the client at
  // screen (101, 72), the surface should be at (100, 50) and measure 402 by 323, which is the
  // frame rather than the client.
  const int left = int(extents[0]), right = int(extents[1]), top = int(extents[2]),
            bottom = int(extents[3]);
  EXPECT_EQ(surface->x, screen_x - left);
  EXPECT_EQ(surface->y, screen_y - top);
  EXPECT_EQ(surface->width, 400 + left + right);
  EXPECT_EQ(surface->height, 300 + top + bottom);
  // For these test windows the app name is expected to equal the title.
  EXPECT_EQ(surface->app, "Reparent probe");
  EXPECT_EQ(surface->title, "Reparent probe");

  auto at_two = sample(2);
  const DesktopSurface* halved = find(at_two, window);
  ASSERT_NE(halved, nullptr);
  // At scale 2 the same example gives x 50 and a size of 201 by 161.5. The comparisons are exact,
  // so the collector must divide without rounding.
  EXPECT_EQ(halved->x, (screen_x - left) / 2.0);
  EXPECT_EQ(halved->width, (400 + left + right) / 2.0);
  EXPECT_EQ(halved->height, (300 + top + bottom) / 2.0);
}

// The pet stands on the edge the user sees: a decorated window's title bar, an undecorated
// window's own top, and inside a client's invisible shadow margin.
TEST_F(X11Survey, WindowsReportTheRectangleTheUserSees) {
  xcb_window_t decorated = open(titled("Decorated", 200, 150));
  Options bare = titled("Undecorated", 700, 150);
  bare.decorated = false;
  xcb_window_t undecorated = open(bare);
  Options shadowed = titled("Own decorations", 1200, 150);
  shadowed.decorated = false;
  // The client claims an invisible margin of 10 left, 12 right, 8 top and 14 bottom. The visible
  // rectangle should therefore start 10 right and 8 down from the client and measure 378 by 278.
  shadowed.client_frame = std::array<std::uint32_t, 4>{10, 12, 8, 14};
  xcb_window_t client_drawn = open(shadowed);
  // All three windows must carry frame extents before sampling, including the undecorated ones,
  // whose extents are then all zero.
  ASSERT_TRUE(XClient::wait_for([&] {
    return x_->frame_extents(decorated).size() == 4 && x_->frame_extents(undecorated).size() == 4 &&
           x_->frame_extents(client_drawn).size() == 4;
  }));
  // A top extent above 10 proves there is a real title bar, so the decorated check below really
  // differs from the client rectangle.
  ASSERT_GT(x_->frame_extents(decorated)[2], 10u) << "openbox draws a title bar";
  EXPECT_EQ(x_->frame_extents(undecorated), std::vector<std::uint32_t>(4, 0));

  auto response = sample();
  ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  auto rect_of = [&](xcb_window_t window) {
    const DesktopSurface* surface = find(response, window);
    // A missing surface becomes {-1, -1, -1, -1}, so the EXPECT_EQ below fails with readable
    // values instead of dereferencing null.
    if (surface == nullptr) return XClient::Rect{-1, -1, -1, -1};
    return XClient::Rect{int(surface->x), int(surface->y), int(surface->width),
                         int(surface->height)};
  };

  const XClient::Rect frame = x_->outer_rect(decorated);
  const auto [client_x, client_y] = x_->screen_position(decorated);
  EXPECT_LT(frame.y, client_y) << "the title bar is above the client";
  // For a decorated window, the reported rectangle is the whole outer frame, title bar included.
  EXPECT_EQ(rect_of(decorated), frame);

  const auto [bare_x, bare_y] = x_->screen_position(undecorated);
  // Without decorations, the client itself is the rectangle, and it coincides with the outer
  // rectangle.
  EXPECT_EQ(rect_of(undecorated), (XClient::Rect{bare_x, bare_y, 400, 300}));
  EXPECT_EQ(rect_of(undecorated), x_->outer_rect(undecorated));

  const auto [drawn_x, drawn_y] = x_->screen_position(client_drawn);
  EXPECT_EQ(rect_of(client_drawn), (XClient::Rect{drawn_x + 10, drawn_y + 8, 400 - 22, 300 - 22}));
}

TEST_F(X11Survey, StackingAndFocusFollowTheWindowManager) {
  xcb_window_t a = open(titled("Window A", 100, 100));
  xcb_window_t b = open(titled("Window B", 300, 200));
  xcb_window_t c = open(titled("Window C", 500, 300));

  // The activation order a, c, b differs from the opening order, so a collector that merely echoed
  // creation order would fail.
  for (xcb_window_t raised : {a, c, b}) {
    x_->activate(raised);
    // Sampling only after the window is both active and last in the stacking list avoids racing
    // the window manager's own updates.
    ASSERT_TRUE(XClient::wait_for([&] {
      auto list = x_->stacking();
      return x_->active() == raised && !list.empty() && list.back() == raised;
    }));
    auto response = sample();
    ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
    const auto list = x_->stacking();
    // Starting from -1 lets the bottom surface have zIndex 0 while still requiring strictly
    // increasing values.
    std::int32_t previous = -1;
    for (const auto& surface : response.surfaces) {
      EXPECT_GT(surface.zIndex, previous) << "bottom-most first";
      previous = surface.zIndex;
    }
    for (xcb_window_t window : {a, b, c}) {
      const DesktopSurface* surface = find(response, window);
      ASSERT_NE(surface, nullptr);
      // zIndex is the index in the window manager's whole list, not among the reported surfaces,
      // so gaps are expected where other windows sit.
      EXPECT_EQ(surface->zIndex, index_in(list, window));
      EXPECT_EQ(surface->focused, window == raised);
    }
    EXPECT_EQ(response.surfaces.back().id, "x11:" + std::to_string(raised));
  }
}

// Only the first 24 accepted windows from the bottom are kept, so a crowded desktop is asked
// about no more windows than it takes to find them; the answer is those same 24.
TEST_F(X11Survey, ACrowdedDesktopIsReadOnlyAsFarAsTheKeptWindows) {
  // Ten windows whose titles the collector refuses; they must not count toward the cap.
  std::vector<xcb_window_t> refused;
  for (int i = 0; i < 10; ++i) {
    refused.push_back(open(titled("Incognito Window " + std::to_string(i), 40 + 10 * i, 80)));
  }
  std::vector<xcb_window_t> plain;
  for (int i = 0; i < 50; ++i) {
    plain.push_back(open(titled("Window " + std::to_string(i), 40 + 12 * i, 120 + 6 * i)));
  }
  // The last plain window being listed is taken as the sign that all 60 are managed.
  ASSERT_TRUE(XClient::wait_for([&] { return x_->listed(plain.back()); }));

  // collect_x11 is called directly so its SampleCost can be read; sample() exposes only the
  // response.
  ds::linux::SampleCost cost;
  auto surfaces = ds::linux::collect_x11(1, cost);
  ASSERT_TRUE(surfaces) << surfaces.error();
  const auto list = x_->stacking();
  std::vector<std::string> expected;
  for (xcb_window_t window : list) {
    if (std::find(plain.begin(), plain.end(), window) == plain.end()) continue;
    // The expected ids are the first SURFACE_CAP plain windows from the bottom of the list.
    // Refused windows and any other windows on the display are passed over without counting toward
    // the cap.
    if (expected.size() < ds::SURFACE_CAP) expected.push_back("x11:" + std::to_string(window));
  }
  std::vector<std::string> reported;
  for (const auto& surface : *surfaces) {
    reported.push_back(surface.id);
    // substr(4) drops the "x11:" prefix to recover the window id.
    EXPECT_EQ(surface.zIndex, index_in(list, std::stoul(surface.id.substr(4))));
  }
  EXPECT_EQ(reported, expected);
  // Nine requests a window: all 60 would take 16 + 540.
  EXPECT_LT(cost.requests, 16u + 9u * list.size());
  // The number of waits for replies must stay at four or fewer even with 60 windows to examine.
  EXPECT_LE(cost.waits, 4u);
}

TEST_F(X11Survey, TitlesAreReadAsUtf8FromTheFirst1024Bytes) {
  Options no_name;
  no_name.legacy_name = "Legacy Name";
  const std::string long_ascii(2000, 'a');
  // 1023 bytes of 'b' plus é make 1025 bytes, so a cut at 1024 falls inside the é.
  const std::string cut_inside = std::string(1023, 'b') + "é";  // é is two bytes

  xcb_window_t blank = open(titled(" \t  "));
  xcb_window_t legacy = open(no_name);
  xcb_window_t long_title = open(titled(long_ascii));
  xcb_window_t cut = open(titled(cut_inside));
  xcb_window_t invalid = open(titled("\xff\xfe Editor"));
  xcb_window_t padded = open(titled("  Notes  "));
  // 1022 bytes plus é is exactly 1024 bytes, so the whole title fits and nothing is cut.
  xcb_window_t exact = open(titled(std::string(1022, 'c') + "é"));

  auto response = sample();
  ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  // Blank, legacy-only, split and invalid UTF-8 titles all fall back to app "X11 Window" with no
  // title. A cut that leaves a partial character drops the title rather than trimming it back to
  // the last whole character.
  for (xcb_window_t window : {blank, legacy, cut, invalid}) {
    const DesktopSurface* surface = find(response, window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->app, "X11 Window");
    EXPECT_EQ(surface->title, std::nullopt);
    // The title key is omitted from the JSON rather than written as null.
    EXPECT_FALSE(nlohmann::ordered_json(*surface).contains("title"));
  }
  ASSERT_NE(find(response, long_title), nullptr);
  // Pure ASCII past 1024 bytes is cut to its first 1024 bytes, and the app name follows the same
  // cut.
  EXPECT_EQ(find(response, long_title)->title, long_ascii.substr(0, 1024));
  EXPECT_EQ(find(response, long_title)->app, long_ascii.substr(0, 1024));
  ASSERT_NE(find(response, padded), nullptr);
  // Leading and trailing spaces are kept; only an all-blank title is dropped.
  EXPECT_EQ(find(response, padded)->title, "  Notes  ");
  ASSERT_NE(find(response, exact), nullptr);
  EXPECT_EQ(find(response, exact)->title, std::string(1022, 'c') + "é");
}

TEST_F(X11Survey, PrivateAndOwnWindowsAreNeverReported) {
  const std::vector<std::string> hidden_titles = {
      "Online Bank - Firefox", "打开微信支付", "1Password — Vault",
      "Incognito Window",      "TOVELIN pet",  "Sign in: security code"};
  std::vector<xcb_window_t> hidden;
  for (const auto& title : hidden_titles) hidden.push_back(open(titled(title)));
  // The control window proves the sample itself worked, so the absent hidden windows do not come
  // from an empty or failed response.
  xcb_window_t control = open(titled("Spreadsheet"));

  auto response = sample();
  ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  EXPECT_NE(find(response, control), nullptr);
  const std::string dump = nlohmann::ordered_json(response).dump();
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    // Each hidden window is confirmed to be listed by the window manager, so its absence from the
    // response is the collector's doing.
    EXPECT_TRUE(x_->listed(hidden[i])) << hidden_titles[i];
    EXPECT_EQ(find(response, hidden[i]), nullptr) << hidden_titles[i];
    // Searching the serialized response catches a hidden title leaking into any field, not only
    // into a surface bearing the hidden window's id.
    EXPECT_EQ(dump.find(hidden_titles[i]), std::string::npos) << hidden_titles[i];
  }
}

TEST_F(X11Survey, MinimisedOtherDesktopDockAndDesktopWindowsAreSkipped) {
  xcb_window_t shown = open(titled("Shown"));
  xcb_window_t minimised = open(titled("Minimised"));
  xcb_window_t elsewhere = open(titled("Elsewhere"));
  xcb_window_t sticky = open(titled("Sticky", 600, 400));
  Options dock = titled("Panel");
  dock.window_type = "_NET_WM_WINDOW_TYPE_DOCK";
  Options desktop = titled("Desktop");
  desktop.window_type = "_NET_WM_WINDOW_TYPE_DESKTOP";
  desktop.x = 0;
  desktop.y = 0;
  desktop.width = 1920;
  desktop.height = 1080;
  xcb_window_t dock_window = open(dock);
  xcb_window_t desktop_window = open(desktop);

  // Minimising, moving to desktop 2 and making a window sticky are requests to the window manager;
  // the wait below confirms each one took effect before sampling.
  x_->iconify(minimised);
  x_->move_to_desktop(elsewhere, 2);
  // A window on ALL_DESKTOPS must be kept like one on the current desktop.
  x_->move_to_desktop(sticky, ds::linux::ALL_DESKTOPS);
  ASSERT_TRUE(XClient::wait_for([&] {
    return x_->has_state(minimised, "_NET_WM_STATE_HIDDEN") && x_->desktop_of(elsewhere) == 2u &&
           x_->desktop_of(sticky) == ds::linux::ALL_DESKTOPS;
  }));

  auto response = sample();
  ASSERT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  const auto list = x_->stacking();
  for (xcb_window_t refused : {minimised, elsewhere, dock_window, desktop_window}) {
    EXPECT_TRUE(x_->listed(refused)) << "the window manager still lists it";
    EXPECT_EQ(find(response, refused), nullptr);
  }
  for (xcb_window_t kept : {shown, sticky}) {
    const DesktopSurface* surface = find(response, kept);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->zIndex, index_in(list, kept)) << "skipped windows keep their indices";
  }
}

TEST_F(X11Survey, AWindowGoneMidSampleIsSkipped) {
  xcb_window_t kept = open(titled("Survivor"));
  // The window manager drops a destroyed window from its list only after it hears of the
  // destruction; a sample that read the list before then meets an id that no longer exists.
  // Put such an id on the list directly so the timing is certain.
  Options unmanaged;
  unmanaged.override_redirect = true;
  // An override-redirect window is never managed, so the window manager never lists it; only this
  // test puts its id on the list.
  xcb_window_t gone = x_->create(unmanaged);
  x_->destroy(gone);
  // The window manager may still rewrite its list (a late focus or restack) after the id is
  // planted; it never writes the vanished id itself, so a list that still holds it after the
  // sample is the list the sample read.
  std::vector<xcb_window_t> list;
  DesktopSurfaceResponse response;
  for (int attempt = 0; attempt < 20; ++attempt) {
    list = x_->stacking();
    // Erasing first keeps the id on the list exactly once if an earlier attempt's list survived.
    std::erase(list, gone);
    // Placed at the bottom, index 0, so every other window's zIndex depends on the gone id still
    // being counted.
    list.insert(list.begin(), gone);
    x_->replace_root_property("_NET_CLIENT_LIST_STACKING", list);
    response = sample();
    if (x_->stacking() == list) break;
  }
  ASSERT_EQ(x_->stacking(), list) << "the window manager kept rewriting its stacking list";
  EXPECT_EQ(response.capability, SurfaceCapability::Full) << response.reason.value_or("");
  // A vanished window is skipped silently: it neither degrades the sample nor sets a reason.
  EXPECT_EQ(response.reason, std::nullopt);
  EXPECT_EQ(find(response, gone), nullptr);
  const DesktopSurface* survivor = find(response, kept);
  ASSERT_NE(survivor, nullptr);
  // The vanished window keeps its place in the stacking order.
  EXPECT_EQ(survivor->zIndex, index_in(list, kept));
}

TEST_F(X11Survey, WindowChurnDuringSamplingKeepsSamplesFull) {
  xcb_window_t steady = open(titled("Steady window"));
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  // The churn runs on its own XClient and connection, so its windows are created and destroyed
  // apart from the shared x_ and are not in opened_.
  std::thread churn([&] {
    XClient churner;
    while (!stop) {
      // A handful of windows at once: the window manager lists them, then they go.
      std::vector<xcb_window_t> batch;
      for (int i = 0; i < 4; ++i) batch.push_back(churner.create(titled("Churn window")));
      // Up to two seconds for the window manager to list the batch; the result is ignored, so a
      // slow manager only slows the churn.
      XClient::wait_for([&] { return churner.listed(batch.back()); },
                        std::chrono::milliseconds(2000));
      for (xcb_window_t window : batch) churner.destroy(window);
      ++rounds;
    }
  });
  int degraded = 0;
  std::string reason;
  // Sample until plenty of windows have come and gone.
  for (int i = 0; i < 5000 && (i < 200 || rounds < 30); ++i) {
    auto response = sample();
    // A degraded sample is counted and its reason kept for the final message, rather than being
    // checked for windows.
    if (response.capability != SurfaceCapability::Full) {
      ++degraded;
      reason = response.reason.value_or("");
      continue;
    }
    EXPECT_NE(find(response, steady), nullptr);
    // Every window here has a title: one reported without it was read after it was gone.
    for (const auto& surface : response.surfaces) {
      EXPECT_TRUE(surface.title.has_value()) << surface.id << " came back without its title";
    }
  }
  // The churn thread is stopped and joined before its count is read and before TearDown counts X
  // clients.
  stop = true;
  churn.join();
  EXPECT_GE(rounds.load(), 30) << "the churn did not overlap the samples";
  EXPECT_EQ(degraded, 0) << reason;
}

TEST_F(X11Survey, WithoutTheWindowManagersHintsTheSampleIsFullAndEmpty) {
  xcb_window_t window = open(titled("Present"));
  // Let the window manager finish focusing the new window first, or it writes the active
  // window again right after the test removed it.
  XClient::wait_for([&] { return x_->active_is(window); });
  // With no _NET_ACTIVE_WINDOW on the root, the sample must still be full and simply mark no
  // surface focused.
  x_->delete_root_property("_NET_ACTIVE_WINDOW");
  ASSERT_TRUE(XClient::wait_for([&] { return x_->root_property_absent("_NET_ACTIVE_WINDOW"); }));
  auto unfocused = sample();
  ASSERT_EQ(unfocused.capability, SurfaceCapability::Full);
  ASSERT_NE(find(unfocused, window), nullptr);
  for (const auto& surface : unfocused.surfaces) EXPECT_FALSE(surface.focused);

  // Without _NET_CLIENT_LIST_STACKING the collector has nothing to list, so it returns full and
  // empty rather than degraded.
  x_->delete_root_property("_NET_CLIENT_LIST_STACKING");
  auto empty = sample();
  EXPECT_EQ(empty.capability, SurfaceCapability::Full);
  EXPECT_TRUE(empty.surfaces.empty());
  // Opening the next window makes the window manager publish both again.
  open(titled("Republish"));
}

TEST_F(X11Survey, DisplayVariables) {
  xcb_window_t window = open(titled("Display probe"));
  // The original DISPLAY is copied before env changes anything, so the last step can restore it.
  const std::string display = std::getenv("DISPLAY");
  ScopedEnv env;

  env.set("WAYLAND_DISPLAY", "wayland-0");
  auto both = sample();
  EXPECT_EQ(both.capability, SurfaceCapability::Full) << "DISPLAY wins when both are set";
  EXPECT_NE(find(both, window), nullptr);

  // With DISPLAY unset and WAYLAND_DISPLAY still set, the collector reports the Wayland reason
  // instead of trying X.
  env.set("DISPLAY", nullptr);
  auto wayland = sample();
  EXPECT_EQ(wayland.capability, SurfaceCapability::Degraded);
  EXPECT_EQ(wayland.reason, ds::linux::WAYLAND_REASON);
  EXPECT_TRUE(wayland.surfaces.empty());

  // With neither variable set, the sample still degrades, but with a reason of its own that is
  // non-empty and not the Wayland one.
  env.set("WAYLAND_DISPLAY", nullptr);
  auto neither = sample();
  EXPECT_EQ(neither.capability, SurfaceCapability::Degraded);
  ASSERT_TRUE(neither.reason);
  EXPECT_NE(*neither.reason, ds::linux::WAYLAND_REASON);
  EXPECT_FALSE(neither.reason->empty());

  // The test expects no server on this display. value_or falls back to the Wayland reason, so a
  // missing reason fails as well.
  env.set("DISPLAY", ":4321");
  auto nowhere = sample();
  EXPECT_EQ(nowhere.capability, SurfaceCapability::Degraded);
  EXPECT_NE(nowhere.reason.value_or(std::string(ds::linux::WAYLAND_REASON)),
            ds::linux::WAYLAND_REASON);

  // Restoring DISPLAY while WAYLAND_DISPLAY stays unset shows that failed samples leave nothing
  // behind that spoils the next one.
  env.set("DISPLAY", display.c_str());
  EXPECT_EQ(sample().capability, SurfaceCapability::Full);
}

TEST_F(X11Survey, OverlappingSamplesShareNothing) {
  std::vector<xcb_window_t> windows;
  for (int i = 0; i < 5; ++i) {
    windows.push_back(open(titled("Parallel " + std::to_string(i), 50 + 100 * i, 80 + 60 * i)));
  }
  // Atomic because all eight threads count into it; each of the 200 samples must be full and
  // contain all five windows.
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  // Eight threads sample at once; any state shared between collector runs would show up as a
  // missing window or a degraded sample.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto response = sample();
        bool all = response.capability == SurfaceCapability::Full;
        for (xcb_window_t window : windows) all = all && find(response, window) != nullptr;
        if (all) ++whole;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(whole.load(), 8 * 25);
}

TEST_F(X11Survey, TheCommandAppendsTheProgramsOwnWindows) {
  xcb_window_t window = open(titled("Beside the pet"));
  // FakeApp supplies the program's own windows. main is made visible at (1500, 500) so the command
  // has an own window to append.
  tovelin::testing::FakeApp app;
  app.windows->at("main").visible = true;
  app.windows->at("main").position = {1500, 500};
  tovelin_lib::CommandArgs args("get_desktop_surfaces", nlohmann::json::object());
  auto answer = tovelin_lib::commands::get_desktop_surfaces(app.handle, args);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["capability"], "full");
  const auto& surfaces = (*answer)["surfaces"];
  ASSERT_GE(surfaces.size(), 2u);
  // The program's own window comes last, above every X11 surface, under the id "tovelin:main".
  EXPECT_EQ(surfaces.back()["id"], "tovelin:main");
  bool seen = false;
  for (const auto& surface : surfaces)
    seen = seen || surface["id"] == "x11:" + std::to_string(window);
  EXPECT_TRUE(seen);

  // The older command is checked too: it must name the test window by its title and never list an
  // entry named "Tovelin".
  tovelin_lib::CommandArgs legacy_args("get_visible_windows", nlohmann::json::object());
  auto legacy = tovelin_lib::commands::get_visible_windows(app.handle, legacy_args);
  ASSERT_TRUE(legacy.ok());
  bool named = false;
  for (const auto& entry : *legacy) {
    EXPECT_NE(entry["name"], "Tovelin");
    named = named || entry["name"] == "Beside the pet";
  }
  EXPECT_TRUE(named);
}

}  // namespace
