// Watches a rectangle of a window for TIMEOUT_MS: the X server's own pixels, so the times
// include every frame WebKit still has to rasterise and hand over.
//   bench_pixel_watch WINDOW X Y WIDTH HEIGHT [TIMEOUT_MS]
// WINDOW 0 is the screen's root window: a place on the screen, for a window yet to come.
// It prints "ready" once it holds the rectangle's pixels, then "changed SECONDS" (CLOCK_MONOTONIC)
// each time they differ from what it saw last, then "end".
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "support/handle.hpp"

namespace {

using Connection = tovelin::Handle<xcb_connection_t*, xcb_disconnect>;
using Reply = tovelin::Handle<xcb_get_image_reply_t*, std::free>;

struct Rect {
  xcb_window_t window;
  std::int16_t x, y;
  std::uint16_t width, height;
};

bool grab(xcb_connection_t* x, const Rect& r, std::vector<std::uint8_t>& pixels) {
  auto cookie =
      xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, r.window, r.x, r.y, r.width, r.height, ~0u);
  Reply reply(xcb_get_image_reply(x, cookie, nullptr));
  if (!reply) return false;
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  pixels.assign(data, data + xcb_get_image_data_length(reply.get()));
  return true;
}

double monotonic_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  Rect rect{static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0)),
            static_cast<std::int16_t>(std::atoi(argv[2])),
            static_cast<std::int16_t>(std::atoi(argv[3])),
            static_cast<std::uint16_t>(std::atoi(argv[4])),
            static_cast<std::uint16_t>(std::atoi(argv[5]))};
  const auto timeout = std::chrono::milliseconds(argc > 6 ? std::atoi(argv[6]) : 2000);
  Connection x(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(x.get()) != 0) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  if (rect.window == 0) rect.window = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> now;
  if (!grab(x.get(), rect, before)) {
    std::fprintf(stderr, "cannot read the window's pixels\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // Each read takes the X server's time from the program it measures: one a millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!grab(x.get(), rect, now)) return 1;
    if (now != before) {
      std::printf("changed %.6f\n", monotonic_s());
      std::fflush(stdout);
      before.swap(now);
    }
  }
  std::printf("end\n");
  return 0;
}
