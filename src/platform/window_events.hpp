// Window events for the window's own page: "tovelin://focus" and "tovelin://blur" (no
// payload), "tovelin://moved" {x, y} and "tovelin://resized" {width, height} in physical pixels.
#pragma once

#include "platform/events.hpp"
#include "platform/gtk_windows.hpp"

namespace tovelin::platform {

inline constexpr const char* kFocusEvent = "tovelin://focus";
inline constexpr const char* kBlurEvent = "tovelin://blur";
inline constexpr const char* kMovedEvent = "tovelin://moved";
inline constexpr const char* kResizedEvent = "tovelin://resized";
// To every page: the monitors or their work areas changed (no payload).
inline constexpr const char* kMonitorsChangedEvent = "monitors-changed";

// UI thread; the events object must outlive the window.
void forward_window_events(GtkAppWindow& window, EventEmitter& events);

}  // namespace tovelin::platform
