// Which windows may call which framework page command ("plugin:group|command"). The table is
// handed in by the application when it is built and never changes; the application's own
// commands are not in it and never checked.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform {

struct PermissionGrant {
  // The page was served by the application itself (the only context our pages have).
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const PermissionGrant&) const = default;
};

using PermissionTable = std::map<std::string, std::vector<PermissionGrant>, std::less<>>;

// Whether a page of the window `label` may run the command `key`. A refusal names the key.
Result<void> check_permission(const PermissionTable& table, std::string_view key,
                              std::string_view label);

}  // namespace tovelin::platform
