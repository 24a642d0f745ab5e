// What a page may ask of its window's size and place: what X can address and the monitors
// can show, with the reason when not.
#include "platform/window_bounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tovelin::platform;

// Builds a monitor from its top-left corner in desktop coordinates and its size in pixels; other
// Monitor fields keep their defaults.
Monitor monitor(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  Monitor m;
  m.position = {x, y};
  m.size = {width, height};
  return m;
}

TEST(WindowBounds, TheDesktopIsTheBoxAroundEveryMonitor) {
  // The box is the union of the monitor rectangles: left -1920 comes from the second monitor, top
  // 0 from the first, right is 0+2560, and bottom is max(1440, 300+1080=1380) = 1440.
  const DesktopBox two = desktop_box({monitor(0, 0, 2560, 1440), monitor(-1920, 300, 1920, 1080)});
  EXPECT_EQ(two.left, -1920);
  EXPECT_EQ(two.top, 0);
  EXPECT_EQ(two.right, 2560);
  EXPECT_EQ(two.bottom, 1440);
  // With no monitors the box falls back to a 1920 x 1080 extent; only the extent is checked here,
  // not where it starts.
  const DesktopBox none = desktop_box({});
  EXPECT_EQ(none.right - none.left, 1920) << "the usual screen when none is known";
  EXPECT_EQ(none.bottom - none.top, 1080);
}

TEST(WindowBounds, SizesUpToTheDesktopPass) {
  // Side by side, this desktop is 1920+1280 = 3200 wide and max(1080, 1024) = 1080 tall, so the
  // strip below the smaller monitor still counts.
  const DesktopBox desktop = desktop_box({monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)});
  struct Case {
    double width, height;
    const char* error;  // nullptr: accepted
  };
  // Each error is a substring the message must contain; the limit is inclusive, so 3200 passes and
  // 3201 fails.
  const Case cases[] = {
      {300, 380, nullptr},
      {3200, 1080, nullptr},  // across both monitors
      {3201, 100,
       "the window size 3201 x 100 is larger than the desktop's 3200 x 1080 physical pixels"},
      {100, 1081, "larger than the desktop"},
      {65535, 65535, "the window size 65535 x 65535 is larger than"},
      {1e7, 1e7, "larger than"},
  };
  for (const Case& c : cases) {
    auto result = check_window_size(c.width, c.height, desktop);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.width << " x " << c.height << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.width << " x " << c.height;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }
  // However many monitors, no side past what a drawing surface holds.
  const DesktopBox wide{0, 0, 40000, 1000};
  // 33000 fits inside this 40000-wide box, so the refusal comes from a per-side limit that holds
  // whatever the desktop.
  EXPECT_FALSE(check_window_size(33000, 100, wide).ok());
}

TEST(WindowBounds, PlacesThatKeepPartOfTheWindowOnTheDesktopPass) {
  const DesktopBox desktop = desktop_box({monitor(0, 0, 1920, 1080)});
  // The position check needs the window's physical size to tell whether any of it still overlaps
  // the desktop.
  const PhysicalSize pet{200, 200};
  struct Case {
    double x, y;
    const char* error;
  };
  // A 200-pixel window passes while it overlaps the 1920 x 1080 box by at least one pixel: at x =
  // -199 column 0 still shows, while at -200 nothing does. Beyond the signed 16-bit range, the
  // X-address message is given even though the window is also off every monitor.
  const Case cases[] = {
      {1718, 878, nullptr},
      {-199, -199, nullptr},  // one pixel still shows
      {1919, 1079, nullptr},
      {-200, 0, "the window at (-200, 0) would be off every monitor"},
      {1920, 0, "off every monitor"},
      {0, 1080, "off every monitor"},
      {40000, 0, "the window position (40000, 0) is outside what X can address (-32768 to 32767"},
      {0, -32769, "outside what X can address"},
      {1e7, 1e7, "outside what X can address"},
  };
  for (const Case& c : cases) {
    auto result = check_window_position(c.x, c.y, pet, desktop);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.x << ", " << c.y << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.x << ", " << c.y;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }
}

}  // namespace
