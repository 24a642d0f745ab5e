// Blank text by the Unicode White_Space property: window titles and application names of the
// survey, and the Notion token. GLib's g_unichar_isspace is not that set: it leaves out
// U+000B (vertical tab) and U+0085 (next line).
#pragma once

#include <glib.h>

#include <string_view>

namespace tovelin {

constexpr bool is_white_space(gunichar c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Empty or made only of White_Space characters; text that is not valid UTF-8 is not blank.
inline bool is_blank(std::string_view utf8) {
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!is_white_space(c)) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace tovelin
