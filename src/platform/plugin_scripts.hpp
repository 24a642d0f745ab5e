// The page bindings of the four plugins, injected after the core page API and before the
// page's own scripts.
#pragma once

#include <vector>

#include "platform/config.hpp"

namespace tovelin::platform {

// autostart, process, shell, updater, in that order.
std::vector<PageScript> plugin_page_scripts();

}  // namespace tovelin::platform
