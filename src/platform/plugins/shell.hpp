// Shell open: hands a web or mail address to the desktop's default handler. It never runs a
// program named by the page.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

// The address, when it is an absolute http, https or mailto address without spaces or
// control characters; a refusal says why.
Result<std::string> checked_open_address(std::string_view address);

}  // namespace tovelin::platform::plugins
