#include "platform/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "support/curl_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

struct Transfer {
  const FetchOptions* options = nullptr;
  std::vector<std::uint8_t> body;
  bool started = false;
  bool success = false;  // the status is 2xx: only then is progress reported
  bool too_large = false;
  CURL* curl = nullptr;
};

void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.success = status >= 200 && status <= 299;
  if (!transfer.success || !transfer.options->on_start) return;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.options->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  try {
    announce_start(*transfer);
    if (transfer->body.size() + bytes > transfer->options->max_bytes) {
      transfer->too_large = true;
      return 0;
    }
    transfer->body.insert(transfer->body.end(), data, data + bytes);
    if (transfer->success && transfer->options->on_chunk) transfer->options->on_chunk(bytes);
  } catch (...) {
    return 0;  // nothing may unwind through curl
  }
  return bytes;
}

bool loopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

}  // namespace

Result<void> check_fetch_address(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return make_error("not a valid address: " + url);
  }
  CurlText scheme;
  CurlText host;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, scheme.out(), 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, host.out(), 0);
  const std::string scheme_text = scheme ? scheme.get() : "";
  const std::string host_text = host ? host.get() : "";
  if (scheme_text == "https") return {};
  if (scheme_text == "http" && loopback(host_text)) return {};
  return make_error("refusing to fetch " + url + ": updates travel over https only");
}

Result<std::vector<std::uint8_t>> http_get(const std::string& url, const FetchOptions& options) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (auto allowed = check_fetch_address(url); !allowed) return std::move(allowed).take_error();

  CurlEasy curl(curl_easy_init());
  if (!curl) return make_error("cannot start an HTTP request");
  Transfer transfer;
  transfer.options = &options;
  transfer.curl = curl.get();
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tovelin-updater");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  if (options.timeout) {
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl.get());
  if (transfer.too_large) {
    return make_error("the download from " + url + " is larger than " +
                      std::to_string(options.max_bytes) + " bytes");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return make_error("the request to " + url + " timed out" +
                      (options.timeout
                           ? " after " + std::to_string(options.timeout->count()) + " ms"
                           : std::string()));
  }
  if (code != CURLE_OK) {
    return make_error("the request to " + url + " failed: " +
                      (error_text[0] ? std::string(error_text) : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return make_error(url + " answered HTTP " + std::to_string(status));
  }
  announce_start(transfer);
  return std::move(transfer.body);
}

}  // namespace tovelin::platform::plugins
