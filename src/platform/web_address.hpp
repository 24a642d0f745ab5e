// Reading and judging the addresses the process's HTTP client is asked to fetch. libcurl's
// parser reads them, the same one the client sends with, so what is judged is what is sent.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovelin::platform {

struct WebAddress {
  std::string scheme;            // lower case
  std::string host;              // empty when the address names none
  std::string port;              // the scheme's default when none is written
  bool has_credentials = false;  // a user name or a password before the host
};

// The parts of an absolute address, or why it is not one.
Result<WebAddress> read_web_address(const std::string& url);

enum class AddressRule {
  web,                // http or https, to any host
  https_or_loopback,  // https to any host, plain http only to this machine
};

bool allows(AddressRule rule, const WebAddress& address);

// "localhost" or a loopback IP literal (IPv6 in brackets, as in an address).
bool is_loopback_host(std::string_view host);

// Scheme, host and port all equal, and a host named.
bool same_origin(const WebAddress& a, const WebAddress& b);

}  // namespace tovelin::platform
