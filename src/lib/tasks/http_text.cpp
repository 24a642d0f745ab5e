/*
 * Turns HTTP answers into UTF-8 text and error messages. decode_body reads the charset parameter
 * from the content type. A charset other than UTF-8 goes through a GLib iconv converter. No
 * charset, a UTF-8 charset, or one the converter cannot open instead falls back to repairing the
 * bytes as UTF-8. api_answer decodes every body first, then returns it or folds it into an error
 * with the status line from the reason table.
 */
#include "lib/tasks/http_text.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

namespace tovelin_lib::http_client {

namespace {

// The bytes appended in place of each input byte that cannot be decoded, by both the repair and
// the conversion paths.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The charset parameter of a media type, unquoted, or empty.
std::string charset_of(std::string_view content_type) {
  // `at` is always the index of a ';' in the whole string, so the media type before the first ';'
  // is never read as a parameter. Example: "text/html; Charset=\"ISO-8859-1\"" yields ISO-8859-1:
  // the name matches without regard to case and the quotes are removed.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t next = rest.find(';');
    std::string_view parameter = rest.substr(0, next);
    while (!parameter.empty() && g_ascii_isspace(parameter.front())) parameter.remove_prefix(1);
    while (!parameter.empty() && g_ascii_isspace(parameter.back())) parameter.remove_suffix(1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos) {
      std::string_view name = parameter.substr(0, equals);
      while (!name.empty() && g_ascii_isspace(name.back())) name.remove_suffix(1);
      if (name.size() == 7 && g_ascii_strncasecmp(name.data(), "charset", 7) == 0) {
        std::string_view value = parameter.substr(equals + 1);
        while (!value.empty() && g_ascii_isspace(value.front())) value.remove_prefix(1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
      }
    }
    // `next` counts from just past this ';', so adding at + 1 turns it back into an index in the
    // whole string; npos ends the loop.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return {};
}

// A missing charset counts as UTF-8, and either spelling matches without regard to case, so such
// bodies skip conversion and go straight to repair.
bool names_utf8(std::string_view charset) {
  return charset.empty() || g_ascii_strcasecmp(std::string(charset).c_str(), "utf-8") == 0 ||
         g_ascii_strcasecmp(std::string(charset).c_str(), "utf8") == 0;
}

// Valid UTF-8 stays as it is (NUL included); every invalid byte becomes U+FFFD.
std::string repair_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const char* cursor = bytes.data();
  const char* end = bytes.data() + bytes.size();
  while (cursor < end) {
    const char* valid_end = nullptr;
    // g_utf8_validate_len stops at the first invalid byte and also at any embedded NUL, and sets
    // valid_end there; the valid run before it is copied unchanged.
    const bool valid = g_utf8_validate_len(cursor, static_cast<gsize>(end - cursor), &valid_end);
    text.append(cursor, valid_end);
    if (valid) break;
    // A NUL stop is copied back as a NUL, and any other stop byte is replaced. Scanning resumes
    // one byte later, so each byte of a broken multi-byte sequence gets its own replacement.
    text.append(*valid_end == '\0' ? std::string_view("\0", 1) : kReplacement);
    cursor = valid_end + 1;
  }
  return text;
}

// Through GLib's converter (the one g_convert uses), byte by byte past anything invalid.
bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& text) {
  // An unknown charset name fails here, and decode_body then falls back to UTF-8 repair.
  GIConv converter = g_iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<GIConv>(-1)) return false;
  text.clear();
  text.reserve(bytes.size() + bytes.size() / 2);
  std::array<char, 4096> buffer{};
  gchar* in = const_cast<gchar*>(bytes.data());
  gsize in_left = bytes.size();
  while (in_left > 0) {
    gchar* out = buffer.data();
    gsize out_left = buffer.size();
    const gsize result = g_iconv(converter, &in, &in_left, &out, &out_left);
    text.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    if (result != static_cast<gsize>(-1)) continue;
    // E2BIG only means the 4096-byte buffer filled; the next round carries on from where
    // conversion stopped, with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ (a byte this charset does not have) or EINVAL (cut off at the end).
    text.append(kReplacement);
    // Skipping exactly one input byte keeps the loop moving past each undecodable or cut-off byte.
    ++in;
    --in_left;
  }
  gchar* out = buffer.data();
  gsize out_left = buffer.size();
  g_iconv(converter, nullptr, nullptr, &out, &out_left);  // flush any shift state
  text.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
  g_iconv_close(converter);
  return true;
}

// Searched linearly by status_text; a code missing here gets the unknown-code text.
constexpr std::pair<long, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Once the converter opens, conversion always succeeds, even if bytes were replaced. Only an
// unopenable charset reaches the repair fallback, which then reads the bytes as UTF-8 whatever the
// header said.
std::string decode_body(std::string_view body, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  if (!names_utf8(charset)) {
    std::string text;
    if (convert_to_utf8(body, charset, text)) return text;
  }
  return repair_utf8(body);
}

std::string status_text(long status) {
  for (const auto& [code, reason] : kReasons) {
    // {:03} pads to three digits, so 404 gives "404 Not Found" and 42 would give "042 <unknown
    // status code>".
    if (code == status) return fmt::format("{:03} {}", status, reason);
  }
  return fmt::format("{:03} <unknown status code>", status);
}

tovelin::Result<std::string> api_answer(std::string_view service, const Response& response) {
  // Decoded before the status is checked, so an error message also carries the server's text as
  // UTF-8.
  std::string text = decode_body(response.body, response.content_type);
  if (response.status < 200 || response.status > 299) {
    // The wait a rate-limited caller must keep travels with the status.
    const std::string wait = response.retry_after > 0
                                 ? fmt::format(", retry after {} s", response.retry_after)
                                 : std::string();
    // Example: service Notion, status 429 and retry_after 30 give "Notion API error (429 Too Many
    // Requests, retry after 30 s): " followed by the body. A retry_after of 0 or less adds
    // nothing.
    return tovelin::make_error(
        fmt::format("{} API error ({}{}): {}", service, status_text(response.status), wait, text));
  }
  return text;
}

}  // namespace tovelin_lib::http_client
