#pragma once

#include "lib/app/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// The one-time setup on the loop's first turn: the tray and the pet's start corner. A failure
// is a start-up failure (the message names the step).
tovelin::Result<void> setup_app(AppHandle& app);

}  // namespace tovelin_lib
