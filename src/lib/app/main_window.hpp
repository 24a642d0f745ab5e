// Showing the main window (the task board), shared by its commands and the tray.
#pragma once

#include "lib/core/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// Shows and focuses "main"; a missing main window is no error.
tovelin::Result<void> expand_panel(AppHandle& app);
// The same, then broadcasts "open-settings" (a failed broadcast is ignored).
tovelin::Result<void> show_settings(AppHandle& app);

}  // namespace tovelin_lib
