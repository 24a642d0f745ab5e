// The one HTTP client of the process: libcurl over a share handle, so every request reuses
// the same connection pool, TLS sessions and DNS cache. Proxies come from the standard
// environment variables (http_proxy, https_proxy, all_proxy, no_proxy); certificates from the
// system store.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "support/curl_handles.hpp"

namespace tovelin_lib::http_client {

struct Request {
  std::string method = "GET";                    // sent as given
  std::string url;                               // only http and https are ever used
  std::vector<std::string> headers;              // "Name: value", sent in this order
  std::optional<std::string> body;               // sent whatever the method when present
  std::chrono::milliseconds connect_timeout{0};  // zero: no bound
  std::chrono::milliseconds total_timeout{0};    // zero: no bound
  bool follow_redirects = false;                 // up to 10, http and https only
  bool redirect_to_https_only = false;           // when following: never to plain http
  std::size_t max_body = 0;                      // bytes; zero: no bound
  // Once, when the first body bytes arrive (or when an empty body ended), with the status and
  // the announced length when there is one; then for every chunk kept. Thrown inside curl's
  // callbacks, an exception fails the transfer as a write error instead of crossing curl.
  std::function<void(long status, std::optional<std::uint64_t> length)> on_start;
  std::function<void(std::size_t bytes)> on_chunk;
};

struct Response {
  long status = 0;
  std::string content_type;  // of the final response, empty when it had none
  std::string body;          // the raw bytes
  long retry_after = 0;      // seconds its Retry-After asks to wait; 0 when it gives none
};

// A response, or the description of the failure and whether the final response head had
// already arrived when it happened (a failure while reading the body).
struct Outcome {
  std::optional<Response> response;
  std::string error;
  bool during_body = false;
  bool timed_out = false;
  bool too_large = false;  // the body passed `max_body`
};

class Client {
 public:
  Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Blocking; safe to call from any number of threads at once.
  Outcome perform(const Request& request) const;

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  bool set_ca_path_ = false;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  // After the locks: the share handle may take them while it is cleaned up.
  tovelin::CurlShare share_;
};

// The process-wide client, created on first use (exactly once, also when the first users
// race) and kept until the process ends.
class SharedClient {
 public:
  const Client& get() const;
  const Client* operator->() const { return &get(); }
};

inline constexpr SharedClient CLIENT{};

}  // namespace tovelin_lib::http_client
