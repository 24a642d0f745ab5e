// The pet's view of the desktop: which windows it may stand on, in logical pixels of the pet's
// monitor. Pure records and filters; the X11 side lives in x11_collector.hpp and the program's
// own windows are handed in as plain records by the command layer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_surfaces/survey_limits.hpp"

namespace tovelin_lib::desktop_surfaces {

enum class SurfaceKind { ExternalWindow, TovelinWindow };
enum class SurfaceCapability { Full, Degraded, None };

struct DesktopSurface {
  std::string id;
  std::string app;
  std::optional<std::string> title;
  SurfaceKind kind = SurfaceKind::ExternalWindow;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool focused = false;
  std::int32_t zIndex = 0;
  bool operator==(const DesktopSurface&) const = default;
};

struct DesktopSurfaceResponse {
  std::vector<DesktopSurface> surfaces;
  std::uint64_t sampledAtMs = 0;
  SurfaceCapability capability = SurfaceCapability::Full;
  std::optional<std::string> reason;
};

inline constexpr std::array<std::string_view, 4> OWN_SURFACE_LABELS = {"main", "quick", "notepad",
                                                                       "fab-menu"};
inline constexpr std::array<std::string_view, 5> SYSTEM_SHELL_APPS = {
    "Dock", "Window Server", "SystemUIServer", "Program Manager", "ShellExperienceHost"};
inline constexpr std::array<std::string_view, 29> PRIVACY_KEYWORDS = {
    "1password",
    "bitwarden",
    "lastpass",
    "dashlane",
    "keeper",
    "keepass",
    "keychain access",
    "password manager",
    "authenticator",
    "authy",
    "microsoft authenticator",
    "google authenticator",
    "bank",
    "银行",
    "网银",
    "支付宝",
    "alipay",
    "wechat pay",
    "微信支付",
    "private browsing",
    "inprivate",
    "incognito",
    "隐身",
    "无痕",
    "password",
    "passkey",
    "security code",
    "验证码",
    "一次性密码",
};
inline constexpr std::string_view OWN_NAME_MARKER = "tovelin";
inline constexpr std::string_view OWN_APP_NAME = "Tovelin";
inline constexpr std::int32_t OWN_STACKING_BASE = 10000;

std::string_view to_text(SurfaceKind kind);
std::string_view to_text(SurfaceCapability capability);

// JSON forms with the keys in declaration order; absent title and reason are left out.
void to_json(nlohmann::ordered_json& json, const DesktopSurface& surface);
void to_json(nlohmann::ordered_json& json, const DesktopSurfaceResponse& response);

// The divisor for physical values: the scale when it is a positive number, else 1.
double effective_scale(double scale);
// MIN_WIDTH <= width <= MAX_SIDE and MIN_HEIGHT <= height <= MAX_SIDE, bounds included.
bool fits_size_rule(double width, double height);

// One other application's window, or nothing when it must stay out of the pet's world. The
// rectangle is in physical screen pixels; the surface carries it in logical pixels.
std::optional<DesktopSurface> make_surface(std::string id, std::string app,
                                           std::optional<std::string> title, double x, double y,
                                           double width, double height, bool focused, double scale,
                                           std::int32_t zIndex);

// Milliseconds since the epoch; 0 for a clock set before 1970.
std::uint64_t now_ms();
std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point time);

// One of the program's own windows as the command layer read it: visible, with its outer
// rectangle in physical pixels and whether it has the focus.
struct OwnWindow {
  std::string label;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool focused = false;
};

// What a sample reads besides the own windows. Empty members mean the real ones:
// linux::collect for other applications' windows and now_ms for the stamp.
struct SurveySources {
  std::function<DesktopSurfaceResponse(double scale)> external;
  std::function<std::uint64_t()> clock;
};

// One sample: other applications' windows (bottom-most first), then the own windows in
// OWN_SURFACE_LABELS order, at most SURFACE_CAP, stamped when complete. Never fails.
DesktopSurfaceResponse collect(double scale, const std::vector<OwnWindow>& own,
                               const SurveySources& sources = {});

}  // namespace tovelin_lib::desktop_surfaces
