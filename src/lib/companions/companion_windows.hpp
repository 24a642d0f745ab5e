// Showing, hiding and placing the quick panel, the notepad and the context menu.
#pragma once

#include "lib/core/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

tovelin::Result<void> toggle_quick_panel(AppHandle& app);
tovelin::Result<void> toggle_notepad(AppHandle& app);
tovelin::Result<void> hide_fab_context_menu(AppHandle& app);

}  // namespace tovelin_lib
