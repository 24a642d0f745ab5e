// The Notion proxy and the open-task count. Pages hand over a path and a JSON body; the
// token stays native. The base address is a parameter so tests can aim at a local server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/core/app_state.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

inline constexpr std::string_view kNotionApiBase = "https://api.notion.com";
inline constexpr std::string_view kNotionVersion = "2022-06-28";
inline constexpr std::string_view kOpenTaskQuery =
    R"({"filter":{"property":"Status","checkbox":{"equals":false}},"page_size":100})";

// Our own bound on every Notion request, so a dead connection never holds a worker.
inline constexpr std::chrono::seconds kNotionConnectTimeout{15};
inline constexpr std::chrono::seconds kNotionTotalTimeout{60};
// A page of a hundred records runs to a few hundred kilobytes; past this the answer is not
// Notion's, and reading it on would cost the program and the page gigabytes.
inline constexpr std::size_t kNotionMaxBytes = 32 * 1024 * 1024;

struct NotionRequest {
  std::string path;    // "/v1/...", with its query text where needed
  std::string method;  // "POST", "PUT", "PATCH", "DELETE"; anything else sends GET
  std::optional<std::string> body;
  std::optional<std::string> token;
};

// The token argument when given and not empty, else the cached one (empty when none).
std::string resolve_notion_token(const std::optional<std::string>& token, AppState& state);

// Refuses a path that is not under /v1/ of the API or that could carry the request (and
// the user's token) anywhere else.
tovelin::Result<void> check_notion_path(std::string_view path);

// The response body as text, or the failure's description / the API error text.
tovelin::Result<std::string> fetch_notion(const NotionRequest& request, AppState& state,
                                          std::string_view base = kNotionApiBase);

// The number of open tasks on the first result page (0 to 100); 0 without a token.
tovelin::Result<std::int32_t> get_pending_count(const std::optional<std::string>& token,
                                                AppState& state,
                                                std::string_view base = kNotionApiBase);

}  // namespace tovelin_lib
