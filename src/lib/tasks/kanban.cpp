/*
 * Fetches the kanban feed as text with one GET. The address comes from the caller or the
 * KANBAN_ENDPOINT variable; with neither, the fixed empty board comes back without any request. An
 * address that is not http or https is refused before the client sees it. The answer goes through
 * api_answer, so a non-2xx status becomes an error.
 */
#include "lib/tasks/kanban.hpp"

#include <cstdlib>

#include <glib.h>

#include "lib/tasks/http_text.hpp"
#include "platform/http_client.hpp"
#include "platform/web_address.hpp"

namespace tovelin_lib {

namespace {

constexpr std::string_view kFetchError = "Kanban fetch error: ";

std::string kanban_address(const std::optional<std::string>& url) {
  if (url && !url->empty()) return *url;
  const char* endpoint = std::getenv("KANBAN_ENDPOINT");
  // An environment value that is not valid UTF-8 is ignored, as if it were unset.
  if (endpoint != nullptr && g_utf8_validate(endpoint, -1, nullptr)) return endpoint;
  return {};
}

// Only plain web addresses: a page must not be able to read local files or reach other
// protocols through the native client.
tovelin::Result<void> check_web_address(const std::string& address) {
  auto parsed = tovelin::platform::read_web_address(address);
  if (!parsed) return std::move(parsed).take_error();
  if (!tovelin::platform::allows(tovelin::platform::AddressRule::web, *parsed)) {
    return tovelin::make_error("only http and https addresses are allowed");
  }
  return tovelin::ok();
}

}  // namespace

tovelin::Result<std::string> fetch_kanban(const std::optional<std::string>& url,
                                          std::chrono::milliseconds timeout) {
  const std::string address = kanban_address(url);
  // Having no address is not an error: the page simply gets an empty board.
  if (address.empty()) return std::string(kEmptyKanbanBoard);
  if (auto checked = check_web_address(address); !checked) {
    return tovelin::make_error(std::string(kFetchError) + checked.error());
  }

  http_client::Request request;
  request.url = address;
  request.headers = {"Accept: application/json"};
  request.total_timeout = timeout;
  request.follow_redirects = true;
  request.max_body = kKanbanMaxBytes;

  http_client::Outcome outcome = http_client::CLIENT->perform(request);
  if (!outcome.response) {
    // A failure while the body was being read passes its error text through without the prefix;
    // any failure before that gets the fetch-error prefix.
    if (outcome.during_body) return tovelin::make_error(std::move(outcome.error));
    return tovelin::make_error(std::string(kFetchError) + outcome.error);
  }
  return http_client::api_answer("Kanban", *outcome.response);
}

}  // namespace tovelin_lib
