#include "desktop_surfaces/x11_collector.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "desktop_surfaces/text.hpp"
#include "support/handle.hpp"
#include "support/white_space.hpp"

namespace tovelin_lib::desktop_surfaces::linux {

namespace {

using tovelin::make_error;
using tovelin::Result;

using Connection = tovelin::Handle<xcb_connection_t*, xcb_disconnect>;

template <class T>
using Reply = tovelin::MallocPtr<T>;

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "X connection failed (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "X connection closed: extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "X connection closed: out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "X connection closed: request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "X connection failed: no display name, or one that cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "X connection failed: the display has no such screen";
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      return "X connection closed: passing a file descriptor failed";
    default:
      return "X connection failed (error " + std::to_string(code) + ")";
  }
}

std::string_view x_error_name(std::uint8_t code) {
  static constexpr std::array<std::string_view, 18> kNames = {
      "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < kNames.size() && code > 0 ? kNames[code] : "X error";
}

// Waits for the reply of one request; an error reply or a broken connection becomes a text.
// `error_code` receives the X error code of an error reply (0 otherwise).
template <class T, class Cookie>
Result<Reply<T>> await(xcb_connection_t* connection, Cookie cookie,
                       T* (*reply_of)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                       std::string_view request, std::uint8_t* error_code = nullptr) {
  Reply<xcb_generic_error_t> error;
  Reply<T> reply(reply_of(connection, cookie, error.out()));
  if (error_code != nullptr) *error_code = error ? error->error_code : 0;
  if (reply) return reply;
  if (error) {
    return make_error(std::string(request) +
                      " failed: " + std::string(x_error_name(error->error_code)) + " (X error " +
                      std::to_string(error->error_code) + ")");
  }
  int code = xcb_connection_has_error(connection);
  return make_error(std::string(request) +
                    " failed: " + (code ? connection_error_text(code) : std::string("no reply")));
}

// The one connection of a call and what it cost. Requests are sent in batches, each batch
// before the first of its replies is awaited, so a batch costs one round trip. Replies left
// unread (those of a window that vanished mid-sample) go with the connection.
struct Session {
  xcb_connection_t* connection;
  xcb_window_t root;
  SampleCost& cost;
  std::uint8_t last_error = 0;
  unsigned unanswered = 0;  // requests sent since the last wait

  template <class Cookie>
  Cookie sent(Cookie cookie) {
    ++cost.requests;
    ++unanswered;
    return cookie;
  }

  // The server writes each reply the moment it is made and xcb reads whatever has come, so a
  // large batch read at once is read a few replies per wakeup. Letting the batch gather for
  // about the server's time per request first halves the reading's CPU; what has not come by
  // then is read as it comes. The wait is bounded, so a slow server costs nothing more.
  void let_replies_gather() {
    constexpr unsigned kWorthIt = 16;
    constexpr auto kPerRequest = std::chrono::nanoseconds(2500);
    constexpr auto kLongest = std::chrono::milliseconds(1);
    if (unanswered < kWorthIt || xcb_flush(connection) <= 0) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::nanoseconds>(kPerRequest * unanswered, kLongest));
  }

  template <class T, class Cookie>
  Result<Reply<T>> wait(Cookie cookie,
                        T* (*reply_of)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                        std::string_view request) {
    if (unanswered > 0) {
      ++cost.waits;
      let_replies_gather();
    }
    unanswered = 0;
    return await(connection, cookie, reply_of, request, &last_error);
  }

  // A reply that will not be read is dropped as it arrives instead of being kept until the
  // connection closes.
  template <class Cookie>
  void discard(Cookie cookie) {
    xcb_discard_reply(connection, cookie.sequence);
  }

  // The last reply awaited is an error because its window no longer exists: it was closed
  // after the stacking list was read.
  bool window_vanished() const { return last_error == XCB_WINDOW || last_error == XCB_DRAWABLE; }

  xcb_get_property_cookie_t property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                     std::uint32_t length) {
    return sent(xcb_get_property(connection, 0, window, name, type, 0, length));
  }

  Result<Reply<xcb_get_property_reply_t>> wait(xcb_get_property_cookie_t cookie) {
    return wait(cookie, xcb_get_property_reply, "GetProperty");
  }
};

std::vector<std::uint32_t> items32(const xcb_get_property_reply_t& reply) {
  if (reply.format != 32) return {};
  auto* reply_pointer = const_cast<xcb_get_property_reply_t*>(&reply);
  const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply_pointer));
  const int count = xcb_get_property_value_length(reply_pointer) / 4;
  return {first, first + std::max(count, 0)};
}

std::optional<std::uint32_t> first_item(const xcb_get_property_reply_t& reply) {
  auto items = items32(reply);
  if (items.empty()) return std::nullopt;
  return items.front();
}

bool holds_any(const std::vector<std::uint32_t>& atoms, std::initializer_list<xcb_atom_t> wanted) {
  return std::any_of(atoms.begin(), atoms.end(), [&](std::uint32_t atom) {
    return std::find(wanted.begin(), wanted.end(), atom) != wanted.end();
  });
}

std::optional<std::string> title_of(const xcb_get_property_reply_t& reply) {
  auto* reply_pointer = const_cast<xcb_get_property_reply_t*>(&reply);
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply_pointer));
  const int length = xcb_get_property_value_length(reply_pointer);
  if (length <= 0) return std::nullopt;
  std::string title(bytes, static_cast<std::size_t>(length));
  if (!text::is_valid_utf8(title) || tovelin::is_blank(title)) return std::nullopt;
  return title;
}

// An environment variable that exists with valid text (the empty text included).
bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && text::is_valid_utf8(value);
}

xcb_intern_atom_cookie_t send_intern(xcb_connection_t* connection, std::string_view name) {
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

Result<xcb_atom_t> await_intern(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie,
                                std::string_view name) {
  auto reply = await(connection, cookie, xcb_intern_atom_reply, "InternAtom " + std::string(name));
  if (!reply) return std::move(reply).take_error();
  return (*reply)->atom;
}

// GetProperty long-length for "all of it".
constexpr std::uint32_t kWholeProperty = 0xFFFFFFFF;

struct Atoms {
  xcb_atom_t client_list_stacking = XCB_ATOM_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t wm_name = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  // What keeps minimised windows, other workspaces, the desktop and docks out of the list.
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t wm_state_hidden = XCB_ATOM_NONE;
  xcb_atom_t wm_window_type = XCB_ATOM_NONE;
  xcb_atom_t wm_window_type_desktop = XCB_ATOM_NONE;
  xcb_atom_t wm_window_type_dock = XCB_ATOM_NONE;
  xcb_atom_t current_desktop = XCB_ATOM_NONE;
  xcb_atom_t wm_desktop = XCB_ATOM_NONE;
  // What turns a client's rectangle into the one the user sees.
  xcb_atom_t frame_extents = XCB_ATOM_NONE;
  xcb_atom_t gtk_frame_extents = XCB_ATOM_NONE;
};

Result<Atoms> intern_all(Session& x) {
  Atoms atoms;
  const std::pair<std::string_view, xcb_atom_t*> wanted[] = {
      {"_NET_CLIENT_LIST_STACKING", &atoms.client_list_stacking},
      {"_NET_ACTIVE_WINDOW", &atoms.active_window},
      {"_NET_WM_NAME", &atoms.wm_name},
      {"UTF8_STRING", &atoms.utf8_string},
      {"_NET_WM_STATE", &atoms.wm_state},
      {"_NET_WM_STATE_HIDDEN", &atoms.wm_state_hidden},
      {"_NET_WM_WINDOW_TYPE", &atoms.wm_window_type},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", &atoms.wm_window_type_desktop},
      {"_NET_WM_WINDOW_TYPE_DOCK", &atoms.wm_window_type_dock},
      {"_NET_CURRENT_DESKTOP", &atoms.current_desktop},
      {"_NET_WM_DESKTOP", &atoms.wm_desktop},
      {"_NET_FRAME_EXTENTS", &atoms.frame_extents},
      {"_GTK_FRAME_EXTENTS", &atoms.gtk_frame_extents},
  };
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& [name, slot] : wanted)
    cookies.push_back(x.sent(send_intern(x.connection, name)));
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    auto reply =
        x.wait(cookies[i], xcb_intern_atom_reply, "InternAtom " + std::string(wanted[i].first));
    if (!reply) return std::move(reply).take_error();
    *wanted[i].second = (*reply)->atom;
  }
  return atoms;
}

// Everything a sample asks about one listed window, sent in one batch: whether it is on
// screen now, and where it is and what it is called in case it is.
struct WindowRequests {
  xcb_window_t window;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t state;
  xcb_get_property_cookie_t type;
  std::optional<xcb_get_property_cookie_t> desktop;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  xcb_get_property_cookie_t name;
  xcb_get_property_cookie_t frame;
  xcb_get_property_cookie_t client_frame;
};

WindowRequests send_window(Session& x, const Atoms& atoms, xcb_window_t window,
                           bool desktop_known) {
  WindowRequests sent{};
  sent.window = window;
  sent.attributes = x.sent(xcb_get_window_attributes(x.connection, window));
  sent.state = x.property(window, atoms.wm_state, XCB_ATOM_ATOM, 64);
  sent.type = x.property(window, atoms.wm_window_type, XCB_ATOM_ATOM, 64);
  if (desktop_known) sent.desktop = x.property(window, atoms.wm_desktop, XCB_ATOM_CARDINAL, 1);
  // GetGeometry's x and y are relative to the parent, which is the frame under a
  // reparenting window manager; the screen position comes from translating (0, 0).
  sent.geometry = x.sent(xcb_get_geometry(x.connection, window));
  sent.position = x.sent(xcb_translate_coordinates(x.connection, window, x.root, 0, 0));
  sent.name = x.property(window, atoms.wm_name, atoms.utf8_string, 256);
  sent.frame = x.property(window, atoms.frame_extents, XCB_ATOM_CARDINAL, 4);
  sent.client_frame = x.property(window, atoms.gtk_frame_extents, XCB_ATOM_CARDINAL, 4);
  return sent;
}

void discard_place(Session& x, const WindowRequests& sent) {
  x.discard(sent.geometry);
  x.discard(sent.position);
  x.discard(sent.name);
  x.discard(sent.frame);
  x.discard(sent.client_frame);
}

// Mapped, not minimised, not the desktop or a dock, and on this desktop. The answers are read
// in that order and the first that rules the window out decides; the rest are dropped.
Result<bool> is_shown(Session& x, const Atoms& atoms, const WindowRequests& sent,
                      std::optional<std::uint32_t> current_desktop) {
  auto attributes = x.wait(sent.attributes, xcb_get_window_attributes_reply, "GetWindowAttributes");
  if (!attributes) return std::move(attributes).take_error();
  const bool mapped = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE;

  bool minimised = false;
  if (!mapped) {
    x.discard(sent.state);
  } else {
    auto state = x.wait(sent.state);
    if (!state) return std::move(state).take_error();
    minimised = holds_any(items32(**state), {atoms.wm_state_hidden});
  }

  bool shell = false;
  if (!mapped || minimised) {
    x.discard(sent.type);
  } else {
    auto type = x.wait(sent.type);
    if (!type) return std::move(type).take_error();
    shell = holds_any(items32(**type), {atoms.wm_window_type_desktop, atoms.wm_window_type_dock});
  }

  const bool ruled_out = !mapped || minimised || shell;
  if (!sent.desktop) return !ruled_out;
  if (ruled_out) {
    x.discard(*sent.desktop);
    return false;
  }
  auto desktop = x.wait(*sent.desktop);
  if (!desktop) return std::move(desktop).take_error();
  return on_current_desktop(first_item(**desktop), current_desktop);
}

// Left, right, top and bottom of a frame-extents property, when it holds all four.
std::optional<std::array<double, 4>> extents_of(const xcb_get_property_reply_t& reply) {
  auto items = items32(reply);
  if (items.size() != 4) return std::nullopt;
  return std::array<double, 4>{double(items[0]), double(items[1]), double(items[2]),
                               double(items[3])};
}

struct Rect {
  double x, y, width, height;
};

// Grows the rectangle by the extents (a negative sign shrinks it).
void grow(Rect& rect, const std::array<double, 4>& extents, double sign) {
  const auto [left, right, top, bottom] = extents;
  rect.x -= sign * left;
  rect.y -= sign * top;
  rect.width += sign * (left + right);
  rect.height += sign * (top + bottom);
}

}  // namespace

bool on_current_desktop(std::optional<std::uint32_t> window_desktop,
                        std::optional<std::uint32_t> current_desktop) {
  if (!window_desktop || !current_desktop || *window_desktop == ALL_DESKTOPS) return true;
  return *window_desktop == *current_desktop;
}

Result<xcb_atom_t> intern(xcb_connection_t* connection, std::string_view name) {
  return await_intern(connection, send_intern(connection, name), name);
}

Result<std::vector<DesktopSurface>> collect_x11(double scale) {
  SampleCost cost;
  return collect_x11(scale, cost);
}

Result<std::vector<DesktopSurface>> collect_x11(double scale, SampleCost& cost) {
  int screen_number = 0;
  // Closed by the handle on every return below.
  Connection connection(xcb_connect(nullptr, &screen_number));
  if (int code = xcb_connection_has_error(connection.get())) {
    return make_error(connection_error_text(code));
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) return make_error(connection_error_text(XCB_CONN_CLOSED_INVALID_SCREEN));
  Session x{connection.get(), screens.data->root, cost};

  // Batches, each waiting on the one before: the atoms, the root window's properties, and all
  // that is asked about the listed windows (one batch unless many are not kept). Asking where a
  // window is before knowing that it is shown costs a few requests for hidden windows and saves
  // a round trip.
  auto atoms = intern_all(x);
  if (!atoms) return std::move(atoms).take_error();

  const auto active_cookie = x.property(x.root, atoms->active_window, XCB_ATOM_WINDOW, 1);
  const auto stacking_cookie =
      x.property(x.root, atoms->client_list_stacking, XCB_ATOM_WINDOW, kWholeProperty);
  const auto desktop_cookie = x.property(x.root, atoms->current_desktop, XCB_ATOM_CARDINAL, 1);

  auto active = x.wait(active_cookie);
  if (!active) return std::move(active).take_error();
  const std::optional<std::uint32_t> active_window = first_item(**active);

  auto stacking = x.wait(stacking_cookie);
  if (!stacking) return std::move(stacking).take_error();
  const std::vector<std::uint32_t> listed = items32(**stacking);

  auto desktop = x.wait(desktop_cookie);
  if (!desktop) return std::move(desktop).take_error();
  const std::optional<std::uint32_t> current_desktop = first_item(**desktop);

  // Only the first SURFACE_CAP accepted windows from the bottom are kept, so windows are asked
  // about a chunk at a time, bottom-most first: first as many as are kept, then, once some were
  // refused, a little more than what is still missing. A desktop of many windows costs what the
  // kept ones cost.
  std::vector<DesktopSurface> surfaces;
  std::size_t next = 0;
  while (next < listed.size() && surfaces.size() < SURFACE_CAP) {
    const std::size_t slack = next == 0 ? 0 : 8;
    const std::size_t chunk = std::min(listed.size() - next, SURFACE_CAP - surfaces.size() + slack);
    std::vector<WindowRequests> requests;
    requests.reserve(chunk);
    for (std::size_t k = 0; k < chunk; ++k) {
      requests.push_back(send_window(x, *atoms, listed[next + k], current_desktop.has_value()));
    }
    for (std::size_t k = 0; k < chunk && surfaces.size() < SURFACE_CAP; ++k) {
      const std::size_t i = next + k;
      const WindowRequests& sent = requests[k];
      // A window closed during the sample is skipped like one that is not shown; any other
      // failure still fails the sample.
      auto shown = is_shown(x, *atoms, sent, current_desktop);
      if (!shown && x.window_vanished()) {
        discard_place(x, sent);
        continue;
      }
      if (!shown) return std::move(shown).take_error();
      if (!*shown) {
        discard_place(x, sent);
        continue;
      }

      auto geometry = x.wait(sent.geometry, xcb_get_geometry_reply, "GetGeometry");
      if (!geometry && x.window_vanished()) continue;
      if (!geometry) return std::move(geometry).take_error();

      auto position =
          x.wait(sent.position, xcb_translate_coordinates_reply, "TranslateCoordinates");
      if (!position && x.window_vanished()) continue;
      if (!position) return std::move(position).take_error();

      // A title that cannot be read leaves the window nameless, unless the window is gone.
      auto name = x.wait(sent.name);
      if (!name && x.window_vanished()) continue;
      std::optional<std::string> title = name ? title_of(**name) : std::nullopt;
      std::string app = title ? *title : std::string("X11 Window");

      // The user sees the window manager's frame around the client (title bar and borders),
      // and a client that draws its own decorations may pad its area with an invisible shadow.
      // Extents that cannot be read leave the client's rectangle as it is.
      Rect rect{double((*position)->dst_x), double((*position)->dst_y), double((*geometry)->width),
                double((*geometry)->height)};
      auto frame = x.wait(sent.frame);
      if (!frame && x.window_vanished()) continue;
      if (auto extents = frame ? extents_of(**frame) : std::nullopt) grow(rect, *extents, 1);
      auto client_frame = x.wait(sent.client_frame);
      if (!client_frame && x.window_vanished()) continue;
      if (auto extents = client_frame ? extents_of(**client_frame) : std::nullopt) {
        grow(rect, *extents, -1);
      }

      const bool focused = active_window && *active_window == sent.window;
      auto surface = make_surface("x11:" + std::to_string(sent.window), std::move(app),
                                  std::move(title), rect.x, rect.y, rect.width, rect.height,
                                  focused, scale, static_cast<std::int32_t>(i));
      if (surface) surfaces.push_back(std::move(*surface));
    }
    next += chunk;
  }
  return surfaces;
}

DesktopSurfaceResponse collect(double scale) {
  DesktopSurfaceResponse response;
  if (is_set("WAYLAND_DISPLAY") && !is_set("DISPLAY")) {
    response.capability = SurfaceCapability::Degraded;
    response.reason = std::string(WAYLAND_REASON);
  } else if (auto surfaces = collect_x11(scale)) {
    response.surfaces = std::move(*surfaces);
    response.capability = SurfaceCapability::Full;
  } else {
    response.capability = SurfaceCapability::Degraded;
    response.reason = surfaces.error();
  }
  response.sampledAtMs = now_ms();
  return response;
}

}  // namespace tovelin_lib::desktop_surfaces::linux
