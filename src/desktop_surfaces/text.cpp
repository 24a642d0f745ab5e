#include "desktop_surfaces/text.hpp"

#include <glib.h>

#include "support/glib_handles.hpp"

namespace tovelin_lib::desktop_surfaces::text {

namespace {

using GText = tovelin::GCharPtr;

// GLib's UTF-8 routines stop at NUL, which is valid text; split around it.
template <class F>
void for_each_segment(std::string_view bytes, F&& segment) {
  std::size_t start = 0;
  while (true) {
    std::size_t nul = bytes.find('\0', start);
    segment(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) return;
    start = nul + 1;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  for_each_segment(bytes, [&](std::string_view segment) {
    valid = valid && g_utf8_validate_len(segment.data(), segment.size(), nullptr);
  });
  return valid;
}

std::string ascii_lower(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lower(std::string_view utf8) {
  std::string out;
  bool first = true;
  for_each_segment(utf8, [&](std::string_view segment) {
    if (!first) out.push_back('\0');
    first = false;
    if (segment.empty()) return;
    GText valid(g_utf8_make_valid(segment.data(), static_cast<gssize>(segment.size())));
    // ASCII first: under a Turkish locale g_utf8_strdown would turn "I" into a dotless i, and
    // "INCOGNITO" would then slip past the privacy test.
    std::string folded = ascii_lower(valid.get());
    GText lowered(g_utf8_strdown(folded.data(), static_cast<gssize>(folded.size())));
    out += lowered.get();
  });
  return out;
}

}  // namespace tovelin_lib::desktop_surfaces::text
