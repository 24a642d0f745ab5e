// A test's own X client: opens, names, moves and activates top-level windows through the
// window manager, reads back what the server and the window manager say, and counts the
// server's clients (X-Resource) to prove that no connection was left open.
#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/handle.hpp"

namespace tovelin::testing {

class XClient {
 public:
  struct Options {
    std::int16_t x = 100;
    std::int16_t y = 100;
    std::uint16_t width = 400;
    std::uint16_t height = 300;
    std::optional<std::string> wm_name;      // _NET_WM_NAME bytes; nullopt: none
    std::optional<std::string> legacy_name;  // WM_NAME
    std::optional<std::string> window_type;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    bool override_redirect = false;          // not managed by the window manager
    bool decorated = true;                   // false: asks the window manager for no frame
    // _GTK_FRAME_EXTENTS (left, right, top, bottom): an invisible margin the client draws
    // around its own decorations.
    std::optional<std::array<std::uint32_t, 4>> client_frame;
  };

  XClient() {
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    visual_ = screens.data->root_visual;
  }

  ~XClient() {
    if (ok()) {
      std::vector<xcb_window_t> mine;
      for (auto window : windows_) {
        xcb_destroy_window(connection_, window);
        mine.push_back(window);
      }
      xcb_flush(connection_);
      // The next test starts from a stacking list without these windows.
      wait_for([&] {
        auto listed = stacking();
        return std::none_of(mine.begin(), mine.end(), [&](xcb_window_t w) {
          return std::find(listed.begin(), listed.end(), w) != listed.end();
        });
      });
    }
    xcb_disconnect(connection_);
  }

  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t atom(std::string_view name) {
    if (auto it = atoms_.find(std::string(name)); it != atoms_.end()) return it->second;
    auto reply = take(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    atoms_[std::string(name)] = atom;
    return atom;
  }

  // Creates and maps a window, without waiting for the window manager.
  xcb_window_t create(const Options& options) {
    xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {options.override_redirect ? 1u : 0u};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, options.x, options.y,
                      options.width, options.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    if (options.wm_name) set_title(window, *options.wm_name);
    if (options.legacy_name) {
      xcb_change_property(
          connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
          static_cast<std::uint32_t>(options.legacy_name->size()), options.legacy_name->data());
    }
    if (options.window_type) {
      xcb_atom_t type = atom(*options.window_type);
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                          XCB_ATOM_ATOM, 32, 1, &type);
    }
    if (!options.decorated) {
      // _MOTIF_WM_HINTS: flags = decorations, decorations = none.
      const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
      xcb_atom_t motif_atom = atom("_MOTIF_WM_HINTS");
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, motif_atom, motif_atom, 32, 5,
                          motif);
    }
    if (options.client_frame) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_GTK_FRAME_EXTENTS"),
                          XCB_ATOM_CARDINAL, 32, 4, options.client_frame->data());
    }
    // WM_NORMAL_HINTS with a user-given position and size, so the window manager keeps them.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = static_cast<std::uint32_t>(options.x);
    hints[2] = static_cast<std::uint32_t>(options.y);
    hints[3] = options.width;
    hints[4] = options.height;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    windows_.push_back(window);
    return window;
  }

  // Creates a window and waits until the window manager lists it and it is on screen.
  xcb_window_t open(const Options& options) {
    xcb_window_t window = create(options);
    wait_for([&] { return listed(window) && viewable(window); });
    return window;
  }

  void set_title(xcb_window_t window, std::string_view bytes) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(bytes.size()),
                        bytes.data());
    xcb_flush(connection_);
  }

  void destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    std::erase(windows_, window);
    xcb_flush(connection_);
  }

  // Asks the window manager, as a pager would, to raise and focus the window.
  void activate(xcb_window_t window) {
    client_message(window, atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0});
  }
  void iconify(xcb_window_t window) {
    client_message(window, atom("WM_CHANGE_STATE"), {3 /* IconicState */, 0, 0, 0, 0});
  }
  void move_to_desktop(xcb_window_t window, std::uint32_t desktop) {
    client_message(window, atom("_NET_WM_DESKTOP"), {desktop, 2, 0, 0, 0});
  }

  std::vector<std::uint32_t> property32(xcb_window_t window, std::string_view name,
                                        xcb_atom_t type) {
    auto reply = take(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 1u << 16),
        nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
  }

  std::vector<xcb_window_t> stacking() {
    return property32(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
  }
  bool listed(xcb_window_t window) {
    auto list = stacking();
    return std::find(list.begin(), list.end(), window) != list.end();
  }
  bool active_is(xcb_window_t window) {
    auto value = property32(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return !value.empty() && value.front() == window;
  }
  bool root_property_absent(std::string_view name) {
    return property32(root_, name, XCB_ATOM_WINDOW).empty();
  }
  std::optional<xcb_window_t> active() {
    auto value = property32(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (value.empty()) return std::nullopt;
    return value.front();
  }
  bool has_state(xcb_window_t window, std::string_view state) {
    auto states = property32(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
  }
  std::optional<std::uint32_t> desktop_of(xcb_window_t window) {
    auto value = property32(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    if (value.empty()) return std::nullopt;
    return value.front();
  }
  bool viewable(xcb_window_t window) {
    auto reply = take(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // The window's corner in screen coordinates, and relative to its parent.
  std::pair<int, int> screen_position(xcb_window_t window) {
    auto reply = take(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    return reply ? std::pair<int, int>(reply->dst_x, reply->dst_y) : std::pair<int, int>(-1, -1);
  }
  std::pair<int, int> parent_offset(xcb_window_t window) {
    auto reply =
        take(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    return reply ? std::pair<int, int>(reply->x, reply->y) : std::pair<int, int>(-1, -1);
  }

  // _NET_FRAME_EXTENTS: left, right, top, bottom; empty until the window manager sets it.
  std::vector<std::uint32_t> frame_extents(xcb_window_t window) {
    return property32(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
  }

  struct Rect {
    int x, y, width, height;
    bool operator==(const Rect&) const = default;
  };
  // The outer rectangle of the root's child that holds the window (the window manager's
  // frame, or the window itself when it is not reparented), as xwininfo -frame reports it.
  Rect outer_rect(xcb_window_t window) {
    for (;;) {
      auto tree =
          take(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!tree) return {-1, -1, -1, -1};
      if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
      window = tree->parent;
    }
    auto geometry =
        take(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return {-1, -1, -1, -1};
    const int border = geometry->border_width;
    return {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
  }

  void replace_root_property(std::string_view name, const std::vector<std::uint32_t>& items) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom(name), XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(items.size()), items.data());
    sync();
  }
  void delete_root_property(std::string_view name) {
    xcb_delete_property(connection_, root_, atom(name));
    sync();
  }

  // The number of clients connected to the server, from the X-Resource extension.
  std::optional<std::uint32_t> client_count() {
    static xcb_extension_t resource_extension = {"X-Resource", 0};
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &resource_extension);
    if (extension == nullptr || !extension->present) return std::nullopt;
    // XResQueryClients: a bare 4-byte request; xcb fills in the opcodes and the length.
    std::uint8_t request[4] = {};
    iovec parts[4] = {};
    parts[2].iov_base = request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol = {2, &resource_extension, 1, 0};
    unsigned sequence = xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    tovelin::MallocPtr<xcb_generic_error_t> error;
    tovelin::MallocPtr<void> reply(xcb_wait_for_reply(connection_, sequence, error.out()));
    if (!reply) return std::nullopt;
    std::uint32_t count = 0;
    std::memcpy(&count, static_cast<const char*>(reply.get()) + 8, sizeof count);
    return count;
  }

  // Polls until the condition holds; false after the time-out.
  static bool wait_for(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void sync() {
    take(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

 private:
  template <class T>
  static tovelin::MallocPtr<T> take(T* reply) {
    return tovelin::MallocPtr<T>(reply);
  }

  void client_message(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_visualid_t visual_ = 0;
  std::vector<xcb_window_t> windows_;
  std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace tovelin::testing
