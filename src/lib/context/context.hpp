// The application context: everything fixed when the program is built, assembled once on
// the context thread before the event loop starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/context/asset_catalogue.hpp"
#include "platform/config.hpp"

namespace tovelin_lib {

inline constexpr const char* kProductName = "Tovelin";
inline constexpr const char* kVersion = "2.18.11";
inline constexpr const char* kIdentifier = "com.tovelin.app";

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string library_name;
};

struct AppContext {
  tovelin::platform::AppConfig config;
  PackageInfo package;
  std::shared_ptr<const AssetCatalogue> assets;
};

// The five windows, in table order.
std::vector<tovelin::platform::WindowConfig> window_table();

// The context builder: construction from constants only. (In C++ a function and a namespace
// cannot share the name `run`, hence the flat name.)
AppContext run_inner(AssetCatalogue catalogue);

}  // namespace tovelin_lib
