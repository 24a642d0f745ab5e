/*
 * Parses an address with libcurl's URL parser into a WebAddress and judges it: whether a rule
 * allows its scheme and host, whether a host is this machine, and whether two addresses share an
 * origin. read_web_address lower-cases the scheme and fills in the default port once, so allows
 * and same_origin can compare plain strings.
 */
#include "platform/web_address.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include "support/curl_handles.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

Result<WebAddress> read_web_address(const std::string& url) {
  CurlUrl handle(curl_url());
  if (!handle) return make_error("the address could not be parsed");
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
      code != CURLUE_OK) {
    return make_error(std::string("invalid address: ") + curl_url_strerror(code));
  }
  // Reads one part into `into`, or only tests that it exists when `into` is null; false when curl
  // reports an error or returns no text.
  auto part = [&](CURLUPart which, unsigned flags, std::string* into) {
    CurlText value;
    if (curl_url_get(handle.get(), which, value.out(), flags) != CURLUE_OK || !value) return false;
    if (into != nullptr) *into = value.get();
    return true;
  };
  WebAddress address;
  if (!part(CURLUPART_SCHEME, 0, &address.scheme)) return make_error("the address has no scheme");
  for (char& c : address.scheme) c = g_ascii_tolower(c);
  // Failure is ignored here: an address with no host keeps an empty host, which same_origin never
  // counts as an origin.
  part(CURLUPART_HOST, 0, &address.host);
  part(CURLUPART_PORT, CURLU_DEFAULT_PORT, &address.port);
  // Only whether a user or a password is present is kept; their text is never read.
  address.has_credentials =
      part(CURLUPART_USER, 0, nullptr) || part(CURLUPART_PASSWORD, 0, nullptr);
  return address;
}

bool allows(AddressRule rule, const WebAddress& address) {
  const bool https = address.scheme == "https";
  const bool http = address.scheme == "http";
  switch (rule) {
    case AddressRule::web:
      return https || http;
    case AddressRule::https_or_loopback:
      return https || (http && is_loopback_host(address.host));
  }
  // Reached only by a rule value outside the enum's listed cases.
  return false;
}

bool is_loopback_host(std::string_view host) {
  if (g_ascii_strcasecmp(std::string(host).c_str(), "localhost") == 0) return true;
  // "[::1]" becomes "::1" for GIO's parser; "[]" is too short and is left as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // An IP literal only: a name such as 127.example.com may resolve anywhere.
  auto ip =
      GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(std::string(host).c_str()));
  // GIO returns null for anything that is not an IP literal, so such a host is not loopback.
  return ip && g_inet_address_get_is_loopback(ip.get());
}

bool same_origin(const WebAddress& a, const WebAddress& b) {
  return !a.host.empty() && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace tovelin::platform
