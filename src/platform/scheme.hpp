// The app scheme: serves the embedded pages to every view of the web context.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovelin::platform {

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets,
                         std::string content_security_policy);

struct ServedAsset {
  std::string key;  // the key that answered after the fallback chain
  PlainBytes bytes;
  std::string content_type;
};

// The look-up behind the scheme: the path, then path + ".html", path + "/index.html", and
// finally "/index.html".
std::optional<ServedAsset> resolve_asset(const AssetProvider& assets, std::string_view path);
std::string content_type_for(std::string_view key);

}  // namespace tovelin::platform
