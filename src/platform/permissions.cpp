/*
 * Refuses a framework command unless the key's grants include a local grant listing this window's
 * label; unknown keys are refused.
 */
#include "platform/permissions.hpp"

#include <algorithm>

namespace tovelin::platform {

Result<void> check_permission(const PermissionTable& table, std::string_view key,
                              std::string_view label) {
  if (auto it = table.find(key); it != table.end()) {
    for (const PermissionGrant& grant : it->second) {
      // Non-local grants are skipped even when they name the window.
      if (!grant.local) continue;
      if (std::find(grant.windows.begin(), grant.windows.end(), label) != grant.windows.end()) {
        return {};
      }
    }
  }
  return make_error("access refused: " + std::string(key) + " is not allowed from window \"" +
                    std::string(label) + "\"");
}

}  // namespace tovelin::platform
