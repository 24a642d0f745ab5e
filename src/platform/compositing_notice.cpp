#include "platform/compositing_notice.hpp"

#include <gdk/gdk.h>

#include <cstdio>

namespace tovelin::platform {

namespace {

constexpr const char* kNoCompositor =
    "Tovelin: the windows need a compositing manager to be transparent and none is running, so "
    "they show on black squares; turn on your desktop's own compositing or start picom "
    "(picom -b).";
constexpr const char* kCompositorFound =
    "Tovelin: a compositing manager is running now; the windows are transparent.";

struct Notice {
  bool warned = false;
  bool reported = false;
};

void say(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

void on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  // A compositor that comes and goes is reported once; the warning itself is never repeated.
  if (notice->warned && !notice->reported && gdk_screen_is_composited(screen)) {
    notice->reported = true;
    say(kCompositorFound);
  }
}

}  // namespace

void watch_compositing() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  // Lives as long as the screen, which is as long as the process.
  static Notice notice;
  if (!gdk_screen_is_composited(screen)) {
    notice.warned = true;
    say(kNoCompositor);
  }
  // GDK follows the owner of the screen's _NET_WM_CM_S<n> selection and signals its changes.
  g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &notice);
}

}  // namespace tovelin::platform
