// What the framework's page commands share when they read their arguments: the command-args
// reader (its brief wording) and the answer for commands of other platforms.
#pragma once

#include <string>
#include <string_view>

#include "platform/command_args.hpp"
#include "support/result.hpp"

namespace tovelin::platform::plugins {

// A granted command that means nothing for a Linux desktop program.
inline Error not_on_this_platform(std::string_view key, std::string_view why) {
  return make_error(std::string(key) + " is not supported on this platform: " + std::string(why));
}

}  // namespace tovelin::platform::plugins
