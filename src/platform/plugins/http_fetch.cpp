/*
 * Fetches a URL's body for the updater. check_fetch_address limits addresses to https or http to
 * this machine, and http_get runs that check before building a request for the shared HTTP client.
 * During perform, the client's start and chunk callbacks forward progress to the caller's hooks,
 * but only for a 2xx status. The outcome is then turned into the body or into one error message.
 */
#include "platform/plugins/http_fetch.hpp"

#include "platform/http_client.hpp"
#include "platform/web_address.hpp"

namespace tovelin::platform::plugins {

namespace {

constexpr std::chrono::seconds kConnectTimeout{30};

}  // namespace

Result<void> check_fetch_address(const std::string& url) {
  auto address = read_web_address(url);
  if (!address) return make_error("not a valid address: " + url);
  // A bad address is refused here, before any connection is made.
  if (!allows(AddressRule::https_or_loopback, *address)) {
    return make_error("refusing to fetch " + url + ": updates travel over https only");
  }
  return {};
}

Result<std::string> http_get(const std::string& url, const FetchOptions& options) {
  if (auto allowed = check_fetch_address(url); !allowed) return std::move(allowed).take_error();

  namespace http = tovelin_lib::http_client;
  http::Request request;
  request.url = url;
  request.headers = {"User-Agent: Tovelin-updater"};
  request.connect_timeout = kConnectTimeout;
  // With no timeout given, only the 30-second connect limit applies, and the transfer as a whole
  // has no time limit.
  if (options.timeout) request.total_timeout = *options.timeout;
  request.follow_redirects = true;
  // Redirects are followed, but only to https addresses.
  request.redirect_to_https_only = true;
  request.max_body = options.max_bytes;
  // Progress is reported for a successful answer only, not for an error page's body.
  bool success = false;
  request.on_start = [&](long status, std::optional<std::uint64_t> length) {
    // The success flag is held by reference and set from the status for each response head, so an
    // error page's progress never reaches the caller.
    success = status >= 200 && status <= 299;
    if (success && options.on_start) options.on_start(length);
  };
  request.on_chunk = [&](std::size_t bytes) {
    if (success && options.on_chunk) options.on_chunk(bytes);
  };

  http::Outcome outcome = http::CLIENT->perform(request);
  // A body over max_bytes is reported as too large ahead of a timeout or failure, and no partial
  // body is returned.
  if (outcome.too_large) {
    return make_error("the download from " + url + " is larger than " +
                      std::to_string(options.max_bytes) + " bytes");
  }
  if (outcome.timed_out) {
    // For example, a 5000 ms timeout produces "... timed out after 5000 ms".
    return make_error("the request to " + url + " timed out" +
                      (options.timeout
                           ? " after " + std::to_string(options.timeout->count()) + " ms"
                           : std::string()));
  }
  if (!outcome.response) return make_error("the request to " + url + " failed: " + outcome.error);
  const long status = outcome.response->status;
  if (status < 200 || status > 299) {
    return make_error(url + " answered HTTP " + std::to_string(status));
  }
  // The body of any non-2xx answer is discarded and replaced by the status error.
  return std::move(outcome.response->body);
}

}  // namespace tovelin::platform::plugins
