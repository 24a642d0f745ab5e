// The application context: everything fixed when the program is built, assembled once on
// the context thread before the event loop starts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context/asset_catalogue.hpp"
#include "platform/config.hpp"

namespace tovelin_lib {

inline constexpr const char* kProductName = "Tovelin";
// From project(VERSION) in the top CMakeLists.txt, the one place the version is written.
inline constexpr const char* kVersion = TOVELIN_VERSION;
inline constexpr const char* kIdentifier = "com.tovelin.app";
// Every page the app scheme serves: scripts only from the scheme, no plugins, no <base>;
// images, styles and fonts from the scheme, plus the report document's web font (its style
// sheet and font files) and inline styles (the page skeleton's body style, the report
// document's style element). Connections stay open: the kanban feed and the AI endpoint are
// addresses the user picks.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' tovelin:; "
    "script-src 'self' tovelin:; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "img-src 'self' tovelin:; "
    "style-src 'self' tovelin: 'unsafe-inline' https://fonts.googleapis.com; "
    "font-src 'self' tovelin: https://fonts.gstatic.com; "
    "connect-src 'self' tovelin: http: https: ws: wss:";

struct AppContext {
  tovelin::platform::AppConfig config;
  std::shared_ptr<const AssetCatalogue> assets;
};

// The five windows, in table order.
std::vector<tovelin::platform::WindowConfig> window_table();

// The size a window has in the window table, in logical pixels; {0, 0} for a label not in it.
// Where the companions and the pet are placed before their windows report a size of their own.
tovelin::platform::LogicalSize window_table_size(std::string_view label);

// Builds the application context from constants only.
AppContext build_app_context(AssetCatalogue catalogue);

}  // namespace tovelin_lib
