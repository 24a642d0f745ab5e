#pragma once

#include "lib/core/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// Hides the pet window when it exists; a missing window is not an error.
tovelin::Result<void> hide_pet(AppHandle& app);
// Shows the pet window without giving it the focus; a missing window is not an error.
tovelin::Result<void> show_pet(AppHandle& app);

}  // namespace tovelin_lib
