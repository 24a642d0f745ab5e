/*
 * Runs HTTP requests through libcurl, with connections, TLS sessions and DNS answers pooled in one
 * share handle whose locks live in the Client. perform builds a fresh easy handle per request,
 * points the header and body callbacks at a Transfer on its own stack, runs the transfer
 * synchronously and turns the result into an Outcome. The header callback follows each response
 * head so that a declared Content-Length over the limit is refused before any body arrives, unless
 * that head is a redirect curl will follow. The body callback enforces the same limit as data
 * grows. SharedClient hands out one process-wide Client, created on first use.
 */
#include "platform/http_client.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <glib.h>

namespace tovelin_lib::http_client {

namespace {

using Easy = tovelin::CurlEasy;
using HeaderList = tovelin::CurlHeaders;

constexpr long kMaxRedirects = 10;
// The size of the shared pool; curl's default of 5 would close idle connections as soon as
// a handful of workers run at once. One per possible worker of the task pool.
constexpr long kPoolSize = 64;

// What the callbacks see of one transfer.
struct Transfer {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  std::string body;
  // Status of the head being read; it stays 0 until a status line with three digits is parsed.
  int head_status = 0;
  bool head_has_location = false;
  bool head_done = false;  // the head of the response we keep has fully arrived
  bool too_large = false;
  bool started = false;  // on_start was called
};

// Runs at most once per transfer, at the first body chunk or after an empty body, so on_start sees
// the final response's status. curl reports an unknown length as -1, which becomes nullopt.
void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.request->on_start) return;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.request->on_start(status,
                             length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

// Declared sizes are refused before any of the body is read; undeclared ones as they grow.
bool declares_too_much(std::string_view line, std::size_t limit) {
  // Skips the header name and any blanks, then reads digits up to the first other character. For
  // limit 1000 and " 1234\r\n", declared goes 1, 12, 123, 1234, the \r ends the loop, and the
  // result is true. A value without digits reads as 0 and passes.
  constexpr std::string_view name = "content-length:";
  std::uint64_t declared = 0;
  bool digits = false;
  for (char c : line.substr(name.size())) {
    if (c == ' ' || c == '\t') {
      if (digits) break;
      continue;
    }
    if (!g_ascii_isdigit(c)) break;
    digits = true;
    // Tested before each multiplication so that a long run of digits stops as soon as it passes
    // the limit instead of growing further.
    if (declared > limit) return true;
    declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return declared > limit;
}

// Header names are case-insensitive, so every header match goes through this.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The head just read ends in a redirect that curl is about to follow.
bool redirect_followed(const Transfer& transfer) {
  // Only a 3xx with a Location header, when following is on, is replaced by another head; its size
  // and its end say nothing about the response that is kept.
  const int status = transfer.head_status;
  return transfer.request->follow_redirects && status >= 300 && status < 400 &&
         transfer.head_has_location;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  const std::size_t max_body = transfer->request->max_body;
  // curl hands over every head line, from the status line to the blank line that ends it, so
  // per-head state is reset here.
  if (starts_with_nocase(line, "HTTP/")) {
    // A new head begins (a redirect or an interim response came before).
    transfer->head_done = false;
    transfer->head_has_location = false;
    transfer->head_status = 0;
    const auto blank = line.find(' ');
    // For "HTTP/1.1 204 No Content", the first blank is at 8 and the digits "204" give status 204.
    // A non-digit leaves the status at 0.
    if (blank != std::string_view::npos && line.size() >= blank + 4) {
      int status = 0;
      for (char digit : line.substr(blank + 1, 3)) {
        if (!g_ascii_isdigit(digit)) return size * count;
        status = status * 10 + (digit - '0');
      }
      transfer->head_status = status;
    }
  } else if (starts_with_nocase(line, "location:")) {
    transfer->head_has_location = true;
  } else if (max_body > 0 && starts_with_nocase(line, "content-length:") &&
             declares_too_much(line, max_body)) {
    // A followed redirect's body is thrown away by curl, so its declared size is not held against
    // the limit.
    if (!redirect_followed(*transfer)) {
      transfer->too_large = true;
      // Returning fewer bytes than given makes curl abort. too_large lets perform report the size
      // instead of curl's write error.
      return 0;
    }
  } else if (line == "\r\n" || line == "\n") {
    // A blank line ends a head. Interim 1xx heads and followed redirects are followed by another
    // head, so only the final one sets head_done, which perform uses to tell a failure during the
    // body.
    const bool interim = transfer->head_status < 200;
    if (!interim && !redirect_followed(*transfer)) transfer->head_done = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    announce_start(*transfer);
    const std::size_t max_body = transfer->request->max_body;
    // Compared against the room still left rather than by adding to body.size(), which never
    // exceeds max_body. With max 100, 90 held and a 20-byte chunk, 20 > 10 refuses it.
    if (max_body > 0 && size * count > max_body - transfer->body.size()) {
      transfer->too_large = true;
      return 0;
    }
    transfer->body.append(data, size * count);
    if (transfer->request->on_chunk) transfer->request->on_chunk(size * count);
  } catch (...) {
    return 0;  // curl turns this into a write error; no exception may cross into C
  }
  return size * count;
}

}  // namespace

// If the share handle cannot be made, share_ stays null and every perform reports an error instead
// of running.
Client::Client() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_.reset(curl_share_init());
  CURLSH* share = share_.get();
  if (share == nullptr) return;
  // The locks are picked by the kind of shared data. The access mode is ignored, so even reads
  // take the lock exclusively.
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Client::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Client::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

  // Debian's libcurl is built with the system bundle as its default; a build without any
  // default still gets the system store.
  Easy probe(curl_easy_init());
  if (probe) {
    char* ca_info = nullptr;
    char* ca_path = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &ca_info);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &ca_path);
    // The system certificate directory is set only when libcurl has neither a default bundle nor a
    // default path.
    set_ca_path_ = ca_info == nullptr && ca_path == nullptr;
  }
}

void Client::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Client*>(self)->locks_[data].lock();
}

void Client::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Client*>(self)->locks_[data].unlock();
}

Outcome Client::perform(const Request& request) const {
  Outcome outcome;
  if (!share_) {
    outcome.error = "the HTTP client could not be created";
    return outcome;
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    outcome.error = "the HTTP request could not be created";
    return outcome;
  }

  HeaderList headers;
  // The list head returned by curl_slist_append is the one already held once the list is
  // non-empty, so the old owner is released before taking it back; resetting without that would
  // free the list.
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) {
      outcome.error = "the HTTP request headers could not be built";
      return outcome;
    }
    headers.release();
    headers.reset(grown);
  }
  // Bodies go out at once: no "Expect: 100-continue" round trip.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:"); grown != nullptr) {
    headers.release();
    headers.reset(grown);
  }

  Transfer transfer;
  transfer.request = &request;
  transfer.handle = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};

  CURL* handle = easy.get();
  CURLcode setup = CURLE_OK;
  // Keeps the first failing setopt code and skips every later option, so one check after setup
  // covers them all.
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_SHARE, share_.get());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_MAXCONNECTS, kPoolSize);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_to_https_only ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  if (set_ca_path_) set(CURLOPT_CAPATH, "/etc/ssl/certs");

  // libcurl does not copy POSTFIELDS, so the body must stay alive through curl_easy_perform; it
  // does, because request is borrowed for the whole call.
  if (request.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set(CURLOPT_POSTFIELDS, request.body->data());
    // With a body, curl sends POST unless another verb, such as PUT, overrides it.
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_POSTFIELDS, "");
  } else if (request.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (setup != CURLE_OK) {
    outcome.error = curl_easy_strerror(setup);
    return outcome;
  }

  const CURLcode code = curl_easy_perform(handle);
  // Checked before the curl code, which for a refused size is only a generic write error.
  if (transfer.too_large) {
    outcome.error = "response larger than " + std::to_string(request.max_body) + " bytes";
    outcome.during_body = true;
    outcome.too_large = true;
    return outcome;
  }
  if (code != CURLE_OK) {
    outcome.error = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    // A failure after the final head has arrived counts as one during the body.
    outcome.during_body = transfer.head_done;
    outcome.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    return outcome;
  }
  announce_start(transfer);  // an empty body

  Response response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type != nullptr) {
    response.content_type = content_type;
  }
  // curl reads both forms of the header, a delay in seconds and an HTTP date.
  curl_off_t retry_after = 0;
  // A value of 0 means no Retry-After header, so only a positive delay is kept.
  if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK &&
      retry_after > 0) {
    response.retry_after = static_cast<long>(retry_after);
  }
  response.body = std::move(transfer.body);
  outcome.response = std::move(response);
  return outcome;
}

// call_once makes creation safe when several workers ask for the client at the same time.
const Client& SharedClient::get() const {
  static std::once_flag created;
  static const Client* client = nullptr;
  // Never destroyed: workers may still be mid-request while the process exits.
  std::call_once(created, [] { client = new Client(); });
  return *client;
}

}  // namespace tovelin_lib::http_client
