// The permission manifests of the framework's modules and plugins, the application's grant,
// and the table they resolve to. All of it is fixed when the program is built.
#pragma once

#include <string>
#include <vector>

#include "platform/permissions.hpp"

namespace tovelin_lib {

struct PermissionManifest {
  std::string name;                      // "core:window", "updater", ...
  std::vector<std::string> commands;     // each gets "allow-<cmd>" and "deny-<cmd>" (hyphens)
  std::vector<std::string> default_set;  // local permission names or other manifests' sets
};

// The application's grant: which windows get which permissions.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // "core:default", "core:window:allow-hide", ...
};

// One manifest per framework module and plugin, each listing the commands it guards.
const std::vector<PermissionManifest>& permission_manifests();
// The permission names of one manifest: "allow-x" and "deny-x" for each command x.
std::vector<std::string> manifest_permissions(const PermissionManifest& manifest);
const Capability& app_capability();

// The resolved table as written down for the build; equal to
// resolve_permissions(permission_manifests(), app_capability()).
tovelin::platform::PermissionTable permission_table();

// Resolves a grant against the manifests. Unknown permission names resolve to nothing.
tovelin::platform::PermissionTable resolve_permissions(
    const std::vector<PermissionManifest>& manifests, const Capability& capability);

}  // namespace tovelin_lib
