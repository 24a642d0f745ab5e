// What the one address checker reads from an address and which addresses each rule lets the
// HTTP client fetch.
#include "platform/web_address.hpp"

#include <gtest/gtest.h>

namespace {

using tovelin::platform::AddressRule;
using tovelin::platform::allows;
using tovelin::platform::read_web_address;
using tovelin::platform::same_origin;

// The scheme is lowercased while the host keeps its case. An absent port takes the scheme's
// default: 443 for https, 80 for http. An IPv6 host keeps its brackets, and a user name or a bare
// password both set has_credentials.
TEST(WebAddress, ReadsSchemeHostPortAndCredentials) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;  // nullptr: not a question for this scheme
    bool credentials;
  };
  const Case cases[] = {
      {"HTTPS://Example.com/feed", "https", "Example.com", "443", false},
      {"http://127.0.0.1:8080/x?y", "http", "127.0.0.1", "8080", false},
      {"http://[::1]/x", "http", "[::1]", "80", false},
      {"https://user@api.example/v1", "https", "api.example", "443", true},
      {"https://:secret@api.example/v1", "https", "api.example", "443", true},
      {"file:///etc/passwd", "file", "", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto address = read_web_address(c.url);
    ASSERT_TRUE(address.ok()) << address.error();
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->host, c.host);
    // For file addresses the port is not checked.
    if (c.port != nullptr) {
      EXPECT_EQ(address->port, c.port);
    }
    EXPECT_EQ(address->has_credentials, c.credentials);
  }
  // Every failure starts with "invalid address: ". rfind at position 0 returning 0 tests that
  // prefix.
  for (const char* invalid : {"", "not an address", "127.0.0.1:8080/feed", "http://"}) {
    auto address = read_web_address(invalid);
    ASSERT_FALSE(address.ok()) << invalid;
    EXPECT_EQ(address.error().rfind("invalid address: ", 0), 0u) << address.error();
  }
}

// The web rule allows http and https only. https_or_loopback allows https anywhere, and http only
// for 127.0.0.x, localhost in any case, or [::1]. Hosts that merely begin with 127 or contain it
// are not loopback.
TEST(WebAddress, RulesDecideWhatMayBeFetched) {
  struct Case {
    const char* url;
    bool web;
    bool https_or_loopback;
  };
  const Case cases[] = {
      {"https://example.com/latest.json", true, true},
      {"HTTP://example.com/feed", true, false},
      {"http://127.0.0.1:8080/latest.json", true, true},
      {"http://localhost/latest.json", true, true},
      {"http://[::1]:9000/latest.json", true, true},
      {"http://127.0.0.2/latest.json", true, true},
      {"http://LocalHost/latest.json", true, true},
      {"http://127.example.com/latest.json", true, false},
      {"http://127.0.0.1.nip.io/latest.json", true, false},
      {"http://[::2]/latest.json", true, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"gopher://127.0.0.1/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto address = read_web_address(c.url);
    ASSERT_TRUE(address.ok()) << address.error();
    EXPECT_EQ(allows(AddressRule::web, *address), c.web);
    EXPECT_EQ(allows(AddressRule::https_or_loopback, *address), c.https_or_loopback);
  }
}

// An explicit 443 matches the https default. A different port, scheme or host breaks the match,
// and a host that only begins with the base host's name does not count.
TEST(WebAddress, OriginsCompareSchemeHostAndPort) {
  const auto base = read_web_address("https://api.example/").value();
  struct Case {
    const char* url;
    bool same;
  };
  const Case cases[] = {
      {"https://api.example/v1/users", true},       {"https://api.example:443/v1/users", true},
      {"https://api.example:8443/v1/users", false}, {"http://api.example/v1/users", false},
      {"https://api.example.evil/v1/users", false}, {"https://other.example/v1/users", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(same_origin(read_web_address(c.url).value(), base), c.same);
  }
}

}  // namespace
