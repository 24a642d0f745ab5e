// The monitors and their work areas, read once and again only after GDK or the root window
// says they changed. Reading a work area costs four X round trips (GDK asks for the atoms and
// the root properties each time), and the pet's move path needs the monitors every frame.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "platform/window.hpp"

namespace tovelin::platform {

struct MonitorsRead {
  std::vector<GdkMonitor*> handles;  // GDK's monitors, in the order of `monitors`
  std::vector<Monitor> monitors;

  // The entry read for `handle`, or null when it is not among them.
  const Monitor* find(GdkMonitor* handle) const;
};

// The display's monitors as last read, read again first when they changed since.
const MonitorsRead& current_monitors(GdkDisplay* display);

// GDK monitor in physical pixels, read now.
Monitor describe_monitor(GdkMonitor* monitor);

// Called once the monitors or their work areas have changed since they were last read (each
// change is told once, until the next read).
void on_monitors_changed(std::function<void()> listener);

}  // namespace tovelin::platform
