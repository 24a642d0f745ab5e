// The app, event, path, image and resources groups.
#include <glib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/plugins/host.hpp"
#include "platform/plugins/plugin_args.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

using nlohmann::json;

// The version of this application layer's page interface.
constexpr const char* kFrameworkVersion = "1.0.0";
// Each side is limited to this many pixels, and the total area is limited separately by
// kMaxImagePixels.
constexpr std::uint32_t kMaxImageSide = 16384;

// Accepts 1 to 256 characters from the set the refusal message lists; for example "app:ready"
// passes, while "a b" and an empty name are refused.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Used when the XDG user folder is not configured, e.g. the desktop folder then becomes
// <home>/Desktop.
std::string special(GUserDirectory which, const char* fallback) {
  if (const char* dir = g_get_user_special_dir(which)) return dir;
  return std::string(g_get_home_dir()) + "/" + fallback;
}

// Maps a page's directory name to a folder without creating it; an unknown name produces an error
// rather than a fallback folder.
Result<std::string> base_directory(const std::string& name, const std::string& identifier,
                                   const std::string& executable) {
  const std::string config = g_get_user_config_dir();
  const std::string data = g_get_user_data_dir();
  const std::string cache = g_get_user_cache_dir();
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "config") return config;
  if (name == "data" || name == "localData") return data;
  if (name == "cache") return cache;
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "font") return data + "/fonts";
  // Always the per-user bin folder, whatever path the running program has.
  if (name == "executable") return std::string(g_get_home_dir()) + "/.local/bin";
  // The folder that holds the program's executable, e.g. /opt/app for /opt/app/run.
  if (name == "resource") return take_text(g_path_get_dirname(executable.c_str()));
  if (name == "appConfig") return config + "/" + identifier;
  if (name == "appData" || name == "appLocalData") return data + "/" + identifier;
  if (name == "appCache") return cache + "/" + identifier;
  // Logs sit inside the app's data folder, e.g. <data>/<identifier>/logs.
  if (name == "appLog") return data + "/" + identifier + "/logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES, "Pictures");
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS, "Videos");
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC, "Music");
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE, "Public");
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES, "Templates");
  return make_error("unknown directory " + name);
}

}  // namespace

// Lexical clean-up: "." and ".." resolved, repeated separators folded.
std::string normalize_path(std::string_view path) {
  // An empty path means the current folder, the same answer as a path that cancels out completely,
  // such as "a/..".
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Uses <= so that the last segment is read, including the empty one after a trailing slash;
  // start moves past the end only after that final pass.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string part(path.substr(start, end - start));
    // Worked example: "a/./b/../c" gives parts a, b, then ".." removes b, giving "a/c".
    if (part == "..") {
      // A ".." is kept only on a relative path that has nothing left to cancel, e.g. "../a/.."
      // gives ".."; on an absolute path it is dropped at the root, so "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // An absolute path that collapses to nothing still keeps its "/" prefix, so only relative
  // results can turn into ".".
  return out.empty() ? "." : out;
}

void handle_app(PluginHost& host, std::string_view command, PageRequest request) {
  const Identity& identity = host.app.config().identity;
  const std::string key = "plugin:app|" + std::string(command);
  if (command == "version") return request.respond(json(identity.version));
  if (command == "name") return request.respond(json(identity.product_name));
  if (command == "identifier") return request.respond(json(identity.identifier));
  if (command == "framework_version") return request.respond(json(kFrameworkVersion));
  if (command == "supports_multiple_windows") return request.respond(json(true));
  if (command == "bundle_type") {
    // Only an AppImage says what it is; a plain executable has no bundle.
    const char* appimage = std::getenv("APPIMAGE");
    // The APPIMAGE variable is the only bundle signal checked, and an empty value counts as unset.
    return request.respond(appimage && *appimage ? json("appimage") : json(nullptr));
  }
  if (command == "register_listener" || command == "remove_listener") {
    return request.respond(not_on_this_platform(
        key, "application-level listeners exist only for mobile back-button events"));
  }
  request.respond(make_error(key + " is not provided by this program"));
}

void handle_event(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  auto event = args.text("event");
  if (!event) return request.respond(std::move(event).take_error());
  // The name is checked before the command is chosen, so both listen and unlisten refuse bad
  // names.
  if (!valid_event_name(*event)) {
    return request.respond(
        args.refuse("event", "event names hold only letters, digits, '-', '/', ':' and '_'"));
  }
  if (command == "listen") {
    // Deliveries reach every listener of the page; the page keeps its own callbacks.
    return request.respond(json(host.next_listener.fetch_add(1)));
  }
  if (command == "unlisten") {
    // eventId must be an integer, otherwise the error is returned; a valid one is answered with
    // null.
    auto id = args.integer("eventId");
    if (!id) return request.respond(std::move(id).take_error());
    return request.respond(json(nullptr));
  }
  request.respond(
      make_error("plugin:event|" + std::string(command) + " is not provided by this program"));
}

void handle_path(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  // Any element that is not a string rejects the whole list instead of being skipped.
  auto path_list = [&]() -> Result<std::vector<std::string>> {
    auto paths = args.array("paths");
    if (!paths) return std::move(paths).take_error();
    std::vector<std::string> out;
    for (const auto& item : **paths) {
      if (!item.is_string()) return args.invalid("paths", "an array of strings");
      out.push_back(item.get<std::string>());
    }
    return out;
  };
  if (command == "join" || command == "resolve") {
    auto paths = path_list();
    if (!paths) return request.respond(std::move(paths).take_error());
    std::string joined;
    // resolve starts from the current folder, while join starts empty; a join of no parts
    // normalizes to ".".
    if (command == "resolve") joined = take_text(g_get_current_dir());
    for (const std::string& part : *paths) {
      if (part.empty()) continue;
      // For resolve, an absolute part drops everything before it, e.g. ["a", "/b", "c/../d"] gives
      // "/b/d".
      if (part.front() == '/' && command == "resolve") {
        joined = part;
      } else {
        // join keeps absolute parts in sequence, e.g. ["a", "/b"] builds "a//b", and normalization
        // then folds it to "a/b".
        joined = joined.empty() ? part : joined + "/" + part;
      }
    }
    return request.respond(json(normalize_path(joined)));
  }
  if (command == "resolve_directory") {
    auto directory = args.text("directory");
    if (!directory) return request.respond(std::move(directory).take_error());
    auto sub = args.optional_text("path");
    if (!sub) return request.respond(std::move(sub).take_error());
    auto base = base_directory(*directory, host.app.config().identity.identifier, host.executable);
    if (!base) return request.respond(std::move(base).take_error());
    std::string resolved = *base;
    if (*sub && !(*sub)->empty()) {
      // A page may name a file inside the directory, never a way out of it.
      const std::string inner = normalize_path(**sub);
      if (inner.front() == '/' || inner == ".." || inner.starts_with("../")) {
        return request.respond(args.invalid("path", "a path inside the directory"));
      }
      if (inner != ".") resolved += "/" + inner;
    }
    return request.respond(json(resolved));
  }
  auto path = args.text("path");
  if (!path) return request.respond(std::move(path).take_error());
  if (command == "normalize") return request.respond(json(normalize_path(*path)));
  if (command == "is_absolute")
    return request.respond(json(g_path_is_absolute(path->c_str()) != 0));
  if (command == "dirname")
    return request.respond(json(take_text(g_path_get_dirname(path->c_str()))));
  // The basename is computed once and serves both basename and extname; commands other than these
  // fall through to the error.
  std::string base = take_text(g_path_get_basename(path->c_str()));
  if (command == "basename") {
    auto ext = args.optional_text("ext");
    if (!ext) return request.respond(std::move(ext).take_error());
    // The suffix is removed only when something is left, so "a.txt" with ext "a.txt" stays
    // unchanged, while "a.txt" with ext ".txt" gives "a".
    if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext)) {
      base.resize(base.size() - (*ext)->size());
    }
    return request.respond(json(base));
  }
  if (command == "extname") {
    const auto dot = base.rfind('.');
    // A leading dot as in ".bashrc", a trailing dot, or no dot at all means there is no extension;
    // "archive.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) {
      return request.respond(make_error("the path " + *path + " has no extension"));
    }
    return request.respond(json(base.substr(dot + 1)));
  }
  request.respond(
      make_error("plugin:path|" + std::string(command) + " is not provided by this program"));
}

namespace {

Result<std::vector<std::uint8_t>> byte_array(const CommandArgs& args, const char* key) {
  auto array = args.array(key);
  if (!array) return std::move(array).take_error();
  std::vector<std::uint8_t> bytes;
  bytes.reserve((*array)->size());
  for (const auto& item : **array) {
    // Only unsigned JSON integers from 0 to 255 pass, so negative numbers, fractions and strings
    // reject the whole array.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return args.invalid(key, "an array of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

Result<json> image_answer(PluginHost& host, Result<std::shared_ptr<Image>> kept) {
  if (!kept) return std::move(kept).take_error();
  // The image is stored under the "image" kind, and the page receives the new resource id, which
  // starts at 1.
  return json(host.resources.add(std::move(kept).value(), "image"));
}

// Decoding and copying pixels can take long: never on the UI thread, nor in the lane of the
// window and survey commands.
void run_image_task(PluginHost& host, PageRequest& request, std::function<Result<json>()> work) {
  // The responder moves into a shared pointer so that both the task and the spawn failure path can
  // answer through it, with exactly one of them answering.
  auto respond = std::make_shared<Responder>(std::move(request.respond));
  auto started = host.app.tasks().spawn([respond, work = std::move(work)] { (*respond)(work()); },
                                        Lane::images);
  // If the task cannot start, the error is answered right away on the calling thread.
  if (!started) (*respond)(std::move(started).take_error());
}

// Every byte of the answer becomes a JSON number and then text on its way to the page,
// some twenty times its size; past this the page gets an error instead.
constexpr std::uint64_t kMaxRgbaAnswerPixels = 1024 * 1024;

void send_rgba(PluginHost& host, const Image& image, const Responder& respond) {
  // One answer built and encoded at a time keeps the copies of several from adding up.
  std::lock_guard lock(host.rgba_answer_mutex);
  respond(nlohmann::ordered_json(image.rgba));
}

}  // namespace

void handle_image(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  if (command == "new") {
    auto rgba = byte_array(args, "rgba");
    if (!rgba) return request.respond(std::move(rgba).take_error());
    auto width = args.integer("width");
    if (!width) return request.respond(std::move(width).take_error());
    auto height = args.integer("height");
    if (!height) return request.respond(std::move(height).take_error());
    // Every limit is checked before rgba is used; for example, a 2 x 3 image needs exactly 24
    // bytes (2 * 3 * 4).
    if (*width <= 0 || *height <= 0 || *width > kMaxImageSide || *height > kMaxImageSide ||
        std::uint64_t(*width) * std::uint64_t(*height) > kMaxImagePixels ||
        rgba->size() != std::size_t(*width) * std::size_t(*height) * 4) {
      return request.respond(make_error("the rgba data does not match a " + std::to_string(*width) +
                                        " x " + std::to_string(*height) + " image"));
    }
    Image image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                std::move(rgba).value()};
    // keep charges the image against the shared budget, and it can fail with an error that
    // image_answer passes on unchanged.
    return request.respond(image_answer(host, host.images->keep(std::move(image))));
  }
  if (command == "from_bytes") {
    auto bytes = byte_array(args, "bytes");
    if (!bytes) return request.respond(std::move(bytes).take_error());
    return run_image_task(
        host, request,
        [&host, bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes).value())] {
          return image_answer(host, decode_image_bytes(*bytes, host.images));
        });
  }
  if (command == "from_path") {
    auto path = args.text("path");
    if (!path) return request.respond(std::move(path).take_error());
    return run_image_task(host, request, [&host, path = std::move(path).value()] {
      return image_answer(host, decode_image_file(path, host.images));
    });
  }
  auto rid = args.integer("rid");
  if (!rid) return request.respond(std::move(rid).take_error());
  // A lookup of the wrong kind finds nothing, so an id held by an update is answered with "no
  // image with id".
  auto image = host.resources.get<Image>(static_cast<std::uint32_t>(*rid), "image");
  if (!image) return request.respond(make_error("no image with id " + std::to_string(*rid)));
  if (command == "size") {
    return request.respond(json{{"width", image->width}, {"height", image->height}});
  }
  if (command == "rgba") {
    // The limit is checked on the UI thread, before any task is started, and 1024 x 1024 itself
    // still passes.
    if (std::uint64_t(image->width) * image->height > kMaxRgbaAnswerPixels) {
      return request.respond(
          make_error("the image is too large for rgba: " + std::to_string(image->width) + " x " +
                     std::to_string(image->height) + " pixels, more than 1048576 (1024 x 1024)"));
    }
    auto respond = std::make_shared<Responder>(std::move(request.respond));
    auto started = host.app.tasks().spawn(
        [&host, image, respond] { send_rgba(host, *image, *respond); }, Lane::images);
    if (!started) (*respond)(std::move(started).take_error());
    return;
  }
  request.respond(
      make_error("plugin:image|" + std::string(command) + " is not provided by this program"));
}

void handle_resources(PluginHost& host, std::string_view command, PageRequest request) {
  CommandArgs args(request.command, request.args);
  if (command != "close") {
    return request.respond(make_error("plugin:resources|" + std::string(command) +
                                      " is not provided by this program"));
  }
  auto rid = args.integer("rid");
  if (!rid) return request.respond(std::move(rid).take_error());
  // Ids of zero or below are refused before the cast, because ids start at 1 and a negative value
  // would wrap around.
  if (*rid <= 0 || !host.resources.close(static_cast<std::uint32_t>(*rid))) {
    return request.respond(make_error("no resource with id " + std::to_string(*rid)));
  }
  request.respond(json(nullptr));
}

}  // namespace tovelin::platform::plugins
