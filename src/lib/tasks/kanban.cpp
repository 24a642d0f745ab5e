#include "lib/tasks/kanban.hpp"

#include <cstdlib>

#include <curl/curl.h>
#include <glib.h>

#include "platform/http_client.hpp"
#include "lib/tasks/http_text.hpp"
#include "support/curl_handles.hpp"

namespace tovelin_lib {

namespace {

using Url = tovelin::CurlUrl;

constexpr std::string_view kFetchError = "Kanban fetch error: ";

std::string kanban_address(const std::optional<std::string>& url) {
  if (url && !url->empty()) return *url;
  const char* endpoint = std::getenv("KANBAN_ENDPOINT");
  if (endpoint != nullptr && g_utf8_validate(endpoint, -1, nullptr)) return endpoint;
  return {};
}

// Only plain web addresses: a page must not be able to read local files or reach other
// protocols through the native client.
tovelin::Result<void> check_web_address(const std::string& address) {
  Url handle(curl_url());
  if (!handle) return tovelin::make_error("the address could not be parsed");
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0);
      code != CURLUE_OK) {
    return tovelin::make_error(std::string("invalid address: ") + curl_url_strerror(code));
  }
  tovelin::CurlText scheme;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, scheme.out(), 0) != CURLUE_OK) {
    return tovelin::make_error("the address has no scheme");
  }
  const bool web = g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                   g_ascii_strcasecmp(scheme.get(), "https") == 0;
  if (!web) return tovelin::make_error("only http and https addresses are allowed");
  return tovelin::ok();
}

}  // namespace

tovelin::Result<std::string> fetch_kanban(const std::optional<std::string>& url) {
  const std::string address = kanban_address(url);
  if (address.empty()) return std::string(kEmptyKanbanBoard);
  if (auto checked = check_web_address(address); !checked) {
    return tovelin::make_error(std::string(kFetchError) + checked.error());
  }

  http_client::Request request;
  request.url = address;
  request.headers = {"Accept: application/json"};
  request.total_timeout = kKanbanTimeout;
  request.follow_redirects = true;
  request.max_body = kKanbanMaxBytes;

  http_client::Outcome outcome = http_client::CLIENT->perform(request);
  if (!outcome.response) {
    if (outcome.during_body) return tovelin::make_error(std::move(outcome.error));
    return tovelin::make_error(std::string(kFetchError) + outcome.error);
  }
  const http_client::Response& response = *outcome.response;
  std::string text = http_client::decode_body(response.body, response.content_type);
  if (response.status < 200 || response.status > 299) {
    return tovelin::make_error("Kanban API error (" + http_client::status_text(response.status) +
                               "): " + text);
  }
  return text;
}

}  // namespace tovelin_lib
