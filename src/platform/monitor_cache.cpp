/*
 * Keeps one process-wide cache of the display's monitors, filled by current_monitors and marked
 * stale by GDK's monitor-added and monitor-removed signals, by each monitor's notify signal and,
 * on X11, by root window property changes to the work-area atoms. The first stale mark after a
 * fresh read calls every listener registered with on_monitors_changed; later marks before the next
 * read call none. describe_monitor turns GDK's logical geometry and work area into physical pixels
 * by multiplying by the monitor's scale factor. The cache follows one display at a time, switching
 * when current_monitors is given another.
 */
#include "platform/monitor_cache.hpp"

#include <algorithm>
#include <cstring>

#include "platform/physical_pixels.hpp"

// Last: Xlib's macros (None, Status...) would break the headers above.
#include <gdk/gdkx.h>

namespace tovelin::platform {

namespace {

// `read` is kept even while `fresh` is false, so the next read can tell which monitors already
// have their notify handler.
struct MonitorCache {
  GdkDisplay* display = nullptr;
  bool fresh = false;
  MonitorsRead read;
  std::vector<std::function<void()>> listeners;
};

MonitorCache& monitor_cache() {
  static MonitorCache cache;
  return cache;
}

void monitors_changed() {
  MonitorCache& cache = monitor_cache();
  const bool was_fresh = cache.fresh;
  cache.fresh = false;
  // One notice per change, however many signals it raises; the next read clears it.
  if (!was_fresh) return;
  // Listeners run synchronously inside the GDK signal or X filter that reported the change, in the
  // order they were added.
  for (const auto& listener : cache.listeners) listener();
}

void on_monitor_notify(GObject*, GParamSpec*, gpointer) {
  monitors_changed();
}

void on_display_monitors(GdkDisplay*, GdkMonitor*, gpointer) {
  monitors_changed();
}

// The window manager writes the work areas into root window properties.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  // The filter only observes: returning GDK_FILTER_CONTINUE lets GDK handle every root event as it
  // would without it.
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  auto* display = static_cast<GdkDisplay*>(data);
  const char* name = gdk_x11_get_xatom_name_for_display(display, event->xproperty.atom);
  if (name != nullptr &&
      (std::strcmp(name, "_NET_WORKAREA") == 0 || std::strcmp(name, "_NET_CURRENT_DESKTOP") == 0 ||
       std::strncmp(name, "_GTK_WORKAREAS_D", 16) == 0)) {
    monitors_changed();
  }
  return GDK_FILTER_CONTINUE;
}

void watch_display(GdkDisplay* display) {
  MonitorCache& cache = monitor_cache();
  // Connecting only for a new display keeps repeated reads from connecting the same handlers
  // again.
  if (cache.display == display) return;
  cache.display = display;
  g_signal_connect(display, "monitor-added", G_CALLBACK(on_display_monitors), nullptr);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(on_display_monitors), nullptr);
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    // Without the property-change mask the X server sends no PropertyNotify for the root, and the
    // filter would never fire; the existing mask bits are kept by the OR.
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) |
                                             GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK));
    gdk_window_add_filter(root, on_root_event, display);
  }
}

int monitor_scale(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // A scale of zero or less is treated as 1, so describe_monitor never collapses or flips sizes.
  return scale > 0 ? scale : 1;
}

}  // namespace

// Index i matches in both vectors because current_monitors pushes a handle and its Monitor
// together.
const Monitor* MonitorsRead::find(GdkMonitor* handle) const {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == handle) return &monitors[i];
  }
  return nullptr;
}

const MonitorsRead& current_monitors(GdkDisplay* display) {
  MonitorCache& cache = monitor_cache();
  watch_display(display);
  // Once fresh, repeated calls each frame cost only the display check in watch_display.
  if (cache.fresh) return cache.read;
  const int count = gdk_display_get_n_monitors(display);
  MonitorsRead read;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    // A notify handler is connected once per monitor: skipped when it was in the last read, or
    // when the object mark shows an earlier read already connected one, even if it dropped out in
    // between.
    const auto& known = cache.read.handles;
    if (std::find(known.begin(), known.end(), monitor) == known.end() &&
        g_object_get_data(G_OBJECT(monitor), "tovelin-watched") == nullptr) {
      g_object_set_data(G_OBJECT(monitor), "tovelin-watched", GINT_TO_POINTER(1));
      g_signal_connect(monitor, "notify", G_CALLBACK(on_monitor_notify), nullptr);
    }
    read.handles.push_back(monitor);
    read.monitors.push_back(describe_monitor(monitor));
  }
  // Replacing the read frees the previous vectors, so pointers from an earlier find no longer
  // point into the current read.
  cache.read = std::move(read);
  cache.fresh = true;
  return cache.read;
}

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor result;
  // With scale 2, a logical width of 1920 and x of 1920 become 3840.0 each before the physical
  // conversion.
  const int scale = monitor_scale(monitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  // A monitor without a model keeps the default name.
  if (const char* model = gdk_monitor_get_model(monitor)) result.name = model;
  result.scale_factor = scale;
  result.position = {to_physical_coordinate(double(geometry.x) * scale),
                     to_physical_coordinate(double(geometry.y) * scale)};
  result.size = {to_physical_length(double(geometry.width) * scale),
                 to_physical_length(double(geometry.height) * scale)};
  result.work_area_position = {to_physical_coordinate(double(work.x) * scale),
                               to_physical_coordinate(double(work.y) * scale)};
  result.work_area_size = {to_physical_length(double(work.width) * scale),
                           to_physical_length(double(work.height) * scale)};
  return result;
}

// Nothing in this file removes a listener once added.
void on_monitors_changed(std::function<void()> listener) {
  monitor_cache().listeners.push_back(std::move(listener));
}

}  // namespace tovelin::platform
