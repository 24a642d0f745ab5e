#include "lib/tasks/notion.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "lib/tasks/http_text.hpp"
#include "lib/tasks/notion_ids.hpp"
#include "platform/http_client.hpp"
#include "platform/web_address.hpp"
#include "support/white_space.hpp"

namespace tovelin_lib {

namespace {

tovelin::Error path_error(std::string_view reason) {
  return tovelin::make_error("Notion API path rejected: " + std::string(reason));
}

// Bytes that would end or split a header line. Tab is a legal header byte.
bool has_control_bytes(std::string_view text) {
  // A CR or LF in the token would end the Authorization header line early.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool is_dot_segment(std::string_view segment) {
  std::string plain;
  // Only %2e and %2E are decoded before comparing, so "%2e%2E" counts as ".." just like the
  // literal form.
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      plain += '.';
      i += 2;
    } else {
      plain += segment[i];
    }
  }
  return plain == "." || plain == "..";
}

// The match is exact and case-sensitive: "post" or any unknown method is sent as GET.
std::string choose_method(const std::string& method) {
  for (std::string_view known : {"POST", "PUT", "PATCH", "DELETE"}) {
    if (method == known) return method;
  }
  return "GET";
}

}  // namespace

std::string resolve_notion_token(const std::optional<std::string>& token, AppState& state) {
  if (token && !token->empty()) return *token;
  return state.cached_token().value_or(std::string());
}

tovelin::Result<void> check_notion_path(std::string_view path) {
  if (path.substr(0, 4) != "/v1/") return path_error("it must begin with /v1/");
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // The range up to 0x20 includes the space, so a blank is refused along with control bytes.
    if (byte <= 0x20 || byte == 0x7F) return path_error("it contains blanks or control characters");
    if (c == '@') return path_error("it contains \"@\"");
    if (c == '\\') return path_error("it contains \"\\\"");
  }
  if (path.find("//") != std::string_view::npos) return path_error("it contains \"//\"");
  // Only the part before any query or fragment is split into segments; dots in the query text
  // pass.
  std::string_view segments = path.substr(0, path.find_first_of("?#"));
  while (!segments.empty()) {
    segments.remove_prefix(1);  // the "/" before each segment
    const std::size_t next = segments.find('/');
    // Example: "/v1/pages/../users" is refused at its third segment, while "/v1/pages/a.b" passes.
    if (is_dot_segment(segments.substr(0, next))) return path_error("it contains a dot segment");
    if (next == std::string_view::npos) break;
    segments.remove_prefix(next);
  }
  return tovelin::ok();
}

tovelin::Result<std::string> fetch_notion(const NotionRequest& request, AppState& state,
                                          std::string_view base) {
  const std::string token = resolve_notion_token(request.token, state);
  if (tovelin::is_blank(token)) return tovelin::make_error("Notion token is not configured");
  if (has_control_bytes(token)) {
    return tovelin::make_error("Notion token rejected: it contains control characters");
  }
  if (auto checked = check_notion_path(request.path); !checked)
    return std::move(checked).take_error();

  http_client::Request http;
  http.url = std::string(base) + request.path;
  // Belt and braces: whatever the path, the address must keep the API's origin.
  const auto expected = tovelin::platform::read_web_address(std::string(base) + "/");
  const auto actual = tovelin::platform::read_web_address(http.url);
  if (!expected || !actual || actual->has_credentials ||
      !tovelin::platform::same_origin(*actual, *expected)) {
    return path_error("it leaves the Notion API origin");
  }
  http.method = choose_method(request.method);
  http.headers = {"Authorization: Bearer " + token,
                  "Notion-Version: " + std::string(kNotionVersion),
                  "Content-Type: application/json"};
  // Only a non-empty body is attached to the request.
  if (request.body && !request.body->empty()) http.body = *request.body;
  http.connect_timeout = kNotionConnectTimeout;
  http.total_timeout = kNotionTotalTimeout;
  http.max_body = kNotionMaxBytes;

  http_client::Outcome outcome = http_client::CLIENT->perform(http);
  // Checked before the missing response, so an oversized answer gets this message rather than the
  // client's error text.
  if (outcome.too_large) return tovelin::make_error("Notion answer larger than 32 MiB");
  if (!outcome.response) return tovelin::make_error(std::move(outcome.error));
  return http_client::api_answer("Notion", *outcome.response);
}

tovelin::Result<std::int32_t> get_pending_count(const std::optional<std::string>& token,
                                                AppState& state, std::string_view base) {
  const std::string resolved = resolve_notion_token(token, state);
  // Without a token the count is 0 and no request is made, rather than the error fetch_notion
  // would return.
  if (tovelin::is_blank(resolved)) return std::int32_t{0};

  NotionRequest query;
  query.path = "/v1/databases/" + std::string(notion_ids::kTodosDatabaseId) + "/query";
  query.method = "POST";
  query.body = std::string(kOpenTaskQuery);
  query.token = resolved;
  auto answer = fetch_notion(query, state, base);
  if (!answer) return std::move(answer).take_error();

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(*answer);
  } catch (const nlohmann::json::parse_error& error) {
    return tovelin::make_error(error.what());
  }
  // An answer that parses but has no results array counts as 0 rather than as an error.
  if (!document.is_object()) return std::int32_t{0};
  const auto results = document.find("results");
  if (results == document.end() || !results->is_array()) return std::int32_t{0};
  const std::size_t count = results->size();
  // The clamp keeps an oversized count from wrapping to a negative int32.
  return static_cast<std::int32_t>(
      std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace tovelin_lib
