// Text rules of the survey: UTF-8 validity and lower-casing that does not depend on the user's
// locale. Blank text is support/white_space.hpp's.
#pragma once

#include <string>
#include <string_view>

namespace tovelin_lib::desktop_surfaces::text {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF); NUL is allowed.
bool is_valid_utf8(std::string_view bytes);
// A to Z folded to a to z, every other byte kept.
std::string ascii_lower(std::string_view bytes);
// Full Unicode lower-casing; invalid sequences become U+FFFD first.
std::string lower(std::string_view utf8);

}  // namespace tovelin_lib::desktop_surfaces::text
