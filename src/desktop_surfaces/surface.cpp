/*
 * Text and JSON forms of the survey records, the scale and size rules, and make_surface, which
 * turns one external window's physical rectangle into a logical surface unless a filter rejects
 * it. make_surface first drops windows whose app or title names the program, windows of the listed
 * system shells, and windows whose app or title holds a privacy keyword. Then it scales the
 * rectangle and applies the size rule and the blank-app check. The JSON writers depend on to_text
 * for the enum strings and on ordered_json to keep the keys in the order they are written.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop_surfaces/desktop_surfaces.hpp"
#include "desktop_surfaces/text.hpp"
#include "support/white_space.hpp"

namespace tovelin_lib::desktop_surfaces {

std::string_view to_text(SurfaceKind kind) {
  // Every value other than TovelinWindow, including out-of-range ones, gives "external-window".
  return kind == SurfaceKind::TovelinWindow ? "tovelin-window" : "external-window";
}

std::string_view to_text(SurfaceCapability capability) {
  switch (capability) {
    case SurfaceCapability::Full:
      return "full";
    case SurfaceCapability::Degraded:
      return "degraded";
    case SurfaceCapability::None:
      // None breaks out to the return after the switch, so an out-of-range value also gives
      // "none".
      break;
  }
  return "none";
}

void to_json(nlohmann::ordered_json& json, const DesktopSurface& surface) {
  // Resets the target to an empty object first, so no keys left over from an earlier value remain.
  json = nlohmann::ordered_json::object();
  json["id"] = surface.id;
  json["app"] = surface.app;
  if (surface.title) json["title"] = *surface.title;
  json["kind"] = to_text(surface.kind);
  json["x"] = surface.x;
  json["y"] = surface.y;
  json["width"] = surface.width;
  json["height"] = surface.height;
  json["focused"] = surface.focused;
  json["zIndex"] = surface.zIndex;
}

void to_json(nlohmann::ordered_json& json, const DesktopSurfaceResponse& response) {
  json = nlohmann::ordered_json::object();
  json["surfaces"] = nlohmann::ordered_json::array();
  // Each element is converted by the DesktopSurface overload above.
  for (const auto& surface : response.surfaces) json["surfaces"].push_back(surface);
  json["sampledAtMs"] = response.sampledAtMs;
  json["capability"] = to_text(response.capability);
  if (response.reason) json["reason"] = *response.reason;
}

double effective_scale(double scale) {
  // Zero, negative and NaN scales (NaN > 0 is false) all become 1, so the divisions never divide
  // by zero.
  return scale > 0 ? scale : 1.0;
}

bool fits_size_rule(double width, double height) {
  // Bounds are inclusive; a NaN side fails every comparison and is rejected.
  return width >= MIN_WIDTH && height >= MIN_HEIGHT && width <= MAX_SIDE && height <= MAX_SIDE;
}

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_own_window(std::string_view app, std::string_view title) {
  // ASCII folding is enough because the marker is ASCII, e.g. the app "TovelinNotes" matches.
  return contains(text::ascii_lower(app), OWN_NAME_MARKER) ||
         contains(text::ascii_lower(title), OWN_NAME_MARKER);
}

bool is_shell_window(std::string_view app) {
  // Exact, case-sensitive match of the whole app name; "dock" would not match "Dock".
  return std::find(SYSTEM_SHELL_APPS.begin(), SYSTEM_SHELL_APPS.end(), app) !=
         SYSTEM_SHELL_APPS.end();
}

bool is_private(std::string_view app, std::string_view title) {
  // Full lowering so that keywords with non-ASCII letters match. Because app and title are joined
  // by a space, a keyword can span both: app "Private", title "Browsing" gives "private browsing".
  const std::string haystack = text::lower(app) + " " + text::lower(title);
  return std::any_of(PRIVACY_KEYWORDS.begin(), PRIVACY_KEYWORDS.end(),
                     [&](std::string_view keyword) { return contains(haystack, keyword); });
}

}  // namespace

std::optional<DesktopSurface> make_surface(std::string id, std::string app,
                                           std::optional<std::string> title, double x, double y,
                                           double width, double height, bool focused, double scale,
                                           std::int32_t zIndex) {
  // An absent title is checked as empty text.
  const std::string_view title_text = title ? std::string_view(*title) : std::string_view();
  if (is_own_window(app, title_text)) return std::nullopt;
  if (is_shell_window(app)) return std::nullopt;
  if (is_private(app, title_text)) return std::nullopt;
  // Scaled after the name filters and before the size rule, e.g. width 450 at scale 1.5 is tested
  // as 300.
  const double s = effective_scale(scale);
  x /= s;
  y /= s;
  width /= s;
  height /= s;
  if (!fits_size_rule(width, height)) return std::nullopt;
  // A blank app name is refused only after the size rule, so a window that fails both checks is
  // refused by the size rule.
  if (tovelin::is_blank(app)) return std::nullopt;
  return DesktopSurface{std::move(id),
                        std::move(app),
                        std::move(title),
                        SurfaceKind::ExternalWindow,
                        x,
                        y,
                        width,
                        height,
                        focused,
                        zIndex};
}

}  // namespace tovelin_lib::desktop_surfaces
