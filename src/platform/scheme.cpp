/*
 * Serves the program's bundled assets to WebKit under a custom URI scheme. register_app_scheme
 * registers serve as the handler, together with a heap SchemeData that holds the asset provider
 * and the content security policy and that WebKit frees through the destroy callback. For each
 * request, answer resolves the path with resolve_asset, wraps the asset's bytes in a GBytes
 * without copying them, sets the content type from the extension and adds the policy header if one
 * is set. A missing asset, or any exception, finishes the request with a GIO error, so the page
 * sees a failed load. The scheme is also marked as secure and CORS-enabled.
 */
#include "platform/scheme.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <utility>

#include "platform/app.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

namespace {

// Heap-owned for as long as the scheme is registered, and freed by the destroy callback passed at
// registration.
struct SchemeData {
  std::shared_ptr<const AssetProvider> assets;
  std::string policy;
};

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* what,
                       const char* path) {
  // A null path is written as an empty string in the message.
  ErrorPtr error(g_error_new(G_IO_ERROR, code, "%s: %s", what, path ? path : ""));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, const SchemeData* scheme) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is resolved as "/".
  auto asset = resolve_asset(*scheme->assets, path ? path : "/");
  if (!asset) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found", path);
  // The body borrows the catalogue's kept bytes; the reference it holds keeps them alive.
  const std::vector<std::uint8_t>& plain = *asset->bytes;
  // plain is taken before the move, and moving the handle leaves the vector where it is. The free
  // function deletes the owner when the GBytes' last reference is dropped.
  auto* owner = new PlainBytes(std::move(asset->bytes));
  BytesPtr body(g_bytes_new_with_free_func(
      plain.data(), plain.size(), [](gpointer p) { delete static_cast<PlainBytes*>(p); }, owner));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  // The response gets the exact byte length of the body.
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  // With an empty policy no header is added.
  if (!scheme->policy.empty()) {
    // The response takes over the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", scheme->policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  try {
    answer(request, static_cast<const SchemeData*>(data));
  } catch (...) {
    // Nothing may unwind into WebKit; the page sees a failed load.
    finish_with_error(request, G_IO_ERROR_FAILED, "cannot serve",
                      webkit_uri_scheme_request_get_path(request));
  }
}

}  // namespace

// The first suffix in table order that matches wins, and a key matching none is served as
// octet-stream. For example, "/app.js.map" matches ".map" and gets application/json.
std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
      {".bytes", "application/octet-stream"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

// Candidates are tried in order, and "/index.html" is the final fallback, so an unknown route gets
// the entry page. For example, "/about" tries "/about", "/about.html", "/about/index.html" and
// then "/index.html".
std::optional<ServedAsset> resolve_asset(const AssetProvider& assets, std::string_view path) {
  std::string base(path);
  const std::array<std::string, 4> candidates{base, base + ".html", base + "/index.html",
                                              std::string("/index.html")};
  for (const auto& key : candidates) {
    if (auto bytes = assets.get(key)) {
      // A key without a leading slash gets one, and the content type follows that normalized key.
      std::string normalized = key.starts_with('/') ? key : "/" + key;
      return ServedAsset{normalized, std::move(bytes), content_type_for(normalized)};
    }
  }
  return std::nullopt;
}

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets,
                         std::string content_security_policy) {
  auto* data = new SchemeData{std::move(assets), std::move(content_security_policy)};
  // WebKit calls the destroy callback to delete data when the registration is dropped.
  webkit_web_context_register_uri_scheme(context, kScheme, serve, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace tovelin::platform
