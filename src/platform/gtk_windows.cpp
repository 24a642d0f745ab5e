/*
 * Drives the program's GTK windows and answers their queries in physical pixels, which are GTK's
 * logical coordinates times the widget's scale factor. Each public GtkAppWindow operation runs its
 * body through ui::call. A window keeps several records that position queries consult before
 * asking GDK: a requested move not yet confirmed by a configure notification, where it stood when
 * hidden, a requested size, and the saved state while it is painted out of sight.
 * begin_unseen_paint maps a hidden window beyond every monitor without the window manager.
 * Showing, hiding, focusing, minimizing, maximizing, unmaximizing and dragging call
 * end_unseen_paint first, which puts the saved records back. GtkWindowSystem holds the windows and
 * reads monitors through current_monitors.
 */
#include "platform/gtk_windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/monitor_cache.hpp"
#include "platform/physical_pixels.hpp"
#include "platform/ui_thread.hpp"

namespace tovelin::platform {

// A non-positive scale is treated as 1, so the divisions and multiplications by it elsewhere never
// divide by zero or flip a sign.
int scale_factor_of(GtkWidget* widget) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return scale > 0 ? scale : 1;
}

namespace {

// Logical (GDK) pixels for a physical length; windows are at least one pixel.
int logical_length(uint32_t physical, int scale) {
  // Rounds up so the logical size covers the physical one: 301 physical pixels at scale 2 give 151
  // logical. The result is clamped to 1..65535.
  double value = std::ceil(static_cast<double>(physical) / scale);
  if (value < 1) value = 1;
  if (value > 65535) value = 65535;
  return static_cast<int>(value);
}

// The SOURCE operator replaces the pixels instead of blending, so the whole window becomes fully
// transparent. Returning FALSE lets the child widgets draw over it.
gboolean paint_transparent(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// Where the window is, in physical pixels: while it is mapped, `read_mapped` asks the window
// system (for the frame's corner or the content's); before that, GTK's last position serves.
template <class ReadMapped>
PhysicalPosition physical_position(GtkWindow* window, ReadMapped read_mapped) {
  const int scale = scale_factor_of(GTK_WIDGET(window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0;
  int y = 0;
  if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    read_mapped(gdk, x, y);
  } else {
    gtk_window_get_position(window, &x, &y);
  }
  // Example: a logical x of 100 at scale 2 gives a physical 200.
  return PhysicalPosition{to_physical_coordinate(double(x) * scale),
                          to_physical_coordinate(double(y) * scale)};
}

// The monitor holding most of the rectangle, else the nearest one: GDK's rule, on the
// monitors as last read instead of the window's geometry asked of the X server.
std::optional<std::size_t> monitor_for(const std::vector<Monitor>& monitors, double x, double y,
                                       double width, double height) {
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    const double w = std::min(x + width, double(m.position.x) + m.size.width) -
                     std::max(x, double(m.position.x));
    const double h = std::min(y + height, double(m.position.y) + m.size.height) -
                     std::max(y, double(m.position.y));
    // The first pass keeps the largest positive overlap. Because the comparison is strict, the
    // earlier monitor wins a tie.
    if (w > 0 && h > 0 && w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  if (best) return best;
  // The second pass runs only when nothing overlaps. It measures the squared distance from the
  // rectangle's centre to each monitor, which is 0 inside a monitor; a centre at x -50 beside a
  // monitor starting at x 0 has dx 50. The result is empty only when there are no monitors.
  double best_distance = std::numeric_limits<double>::infinity();
  const double cx = x + width / 2;
  const double cy = y + height / 2;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    const double dx =
        std::max({double(m.position.x) - cx, 0.0, cx - (double(m.position.x) + m.size.width)});
    const double dy =
        std::max({double(m.position.y) - cy, 0.0, cy - (double(m.position.y) + m.size.height)});
    const double distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace

GtkAppWindow::GtkAppWindow(const WindowConfig& config, const RawIcon& icon) : config_(config) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // g_object_ref_sink leaves window_ a reference of its own to drop, alongside the one GTK keeps
  // for a toplevel.
  window_ = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_object_ref_sink(widget)));
  gtk_window_set_title(gtk(), config.title.c_str());
  gtk_window_set_decorated(gtk(), config.decorations);
  gtk_window_set_keep_above(gtk(), config.always_on_top);
  gtk_window_set_keep_below(gtk(), config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk(), config.skip_taskbar);
  // skip_taskbar also keeps the window out of the pager.
  gtk_window_set_skip_pager_hint(gtk(), config.skip_taskbar);
  gtk_window_set_accept_focus(gtk(), config.focusable);
  gtk_window_set_focus_on_map(gtk(), config.focus);
  gtk_window_set_deletable(gtk(), config.closable);
  gtk_window_set_resizable(gtk(), config.resizable);

  const int width = static_cast<int>(std::lround(config.size.width));
  const int height = static_cast<int>(std::lround(config.size.height));
  // For a resizable window the size is only a default. Min and max become geometry hints, set only
  // when at least one is given, and are truncated rather than rounded: 199.7 becomes 199.
  if (config.resizable) {
    gtk_window_set_default_size(gtk(), width, height);
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_size) {
      hints.min_width = static_cast<int>(config.min_size->width);
      hints.min_height = static_cast<int>(config.min_size->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_size) {
      hints.max_width = static_cast<int>(config.max_size->width);
      hints.max_height = static_cast<int>(config.max_size->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(gtk(), nullptr, &hints, GdkWindowHints(mask));
  } else {
    // The user may not resize it, the program still sizes it (set_size below).
    gtk_widget_set_size_request(widget, width, height);
  }
  if (config.center) gtk_window_set_position(gtk(), GTK_WIN_POS_CENTER);

  // The RGBA visual is used only when the screen offers one. app_paintable stops GTK painting the
  // background, so paint_transparent's clear is what shows.
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(paint_transparent), nullptr);
  }
  if (icon.rgba != nullptr) {
    // The pixbuf reads icon.rgba in place, with 8 bits per channel, an alpha channel and width*4
    // bytes per row, and no destroy function. The icon bytes must therefore stay valid as long as
    // GTK uses the icon.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                 icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(gtk(), pixbuf.get());
  }
  // These handlers receive this as their data, which is how the destructor finds and disconnects
  // them.
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
}

GtkAppWindow::~GtkAppWindow() {
  // Disconnects every handler connected with this as data, including those from
  // keep_moves_from_later_handlers, because the GtkWindow can outlive this object through GTK's
  // own reference.
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
}

// A configure notification means the window manager has placed the window, so the requested move
// is done. The requested size is dropped only when the notified logical size matches it. Returning
// FALSE leaves the notification to other handlers.
gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  // Out of sight the window stands where nobody asked for it; the requested place still holds.
  if (!window->unseen_) window->pending_position_.reset();
  if (window->pending_size_ && event->width == window->pending_size_->logical_width &&
      event->height == window->pending_size_->logical_height) {
    window->pending_size_.reset();
  }
  return FALSE;
}

// Handlers run in connection order, so this one must be connected before the handlers it should
// shield. Resetting configured_ on unmap makes the first notification after the next map count as
// a first one again.
void GtkAppWindow::keep_moves_from_later_handlers() {
  GtkWidget* widget = GTK_WIDGET(gtk());
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_move_only), this);
  g_signal_connect(widget, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<GtkAppWindow*>(self)->configured_.reset();
                     return FALSE;
                   }),
                   this);
}

// Returns TRUE to swallow a notification that only moves the window within one monitor, so
// handlers connected later never see it. Everything else passes: while unseen, while a resize is
// pending, when unmapped, the first notification after a map, any size change or allocation
// mismatch, and moves onto another monitor. configured_ is cleared first, so after any early
// return the next notification counts as a first one.
gboolean GtkAppWindow::on_move_only(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const std::optional<Configured> last = window->configured_;
  window->configured_.reset();
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (window->unseen_ || window->pending_size_ || display == nullptr ||
      !gtk_widget_get_mapped(widget)) {
    return FALSE;
  }
  window->configured_ = Configured{event->x, event->y, event->width, event->height};
  // The first notification after a map may confirm a size GTK asked for; any size change too.
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  if (!last || last->width != event->width || last->height != event->height ||
      allocation.width != event->width || allocation.height != event->height) {
    return FALSE;
  }
  const int scale = scale_factor_of(widget);
  // Event coordinates are logical; both rectangles are scaled so they compare with the physical
  // monitor geometry.
  const auto& monitors = current_monitors(display).monitors;
  const auto before = monitor_for(monitors, double(last->x) * scale, double(last->y) * scale,
                                  double(last->width) * scale, double(last->height) * scale);
  const auto after = monitor_for(monitors, double(event->x) * scale, double(event->y) * scale,
                                 double(event->width) * scale, double(event->height) * scale);
  // A move onto another monitor is news to WebKit (its refresh and scale).
  return before == after ? TRUE : FALSE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  // While unseen, the off-screen map's state changes leave the recorded maximized and minimized
  // flags as they were.
  if (window->unseen_) return FALSE;
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The program's windows live as long as the program: closing one puts it away.
  static_cast<GtkAppWindow*>(self)->hide_here();
  // TRUE stops the default handler, so the window is hidden instead of destroyed.
  return TRUE;
}

void GtkAppWindow::hide_here() {
  GtkWidget* widget = GTK_WIDGET(gtk());
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // A requested move not yet placed counts as both the frame corner and the content origin. If the
  // window is neither moved nor mapped, hidden_at_ keeps its earlier value.
  if (pending_position_) {
    hidden_at_ = HiddenAt{*pending_position_, *pending_position_};
  } else if (gdk != nullptr && gtk_widget_get_mapped(widget)) {
    const int scale = scale_factor_of(widget);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    hidden_at_ = HiddenAt{
        {to_physical_coordinate(double(frame.x) * scale),
         to_physical_coordinate(double(frame.y) * scale)},
        {to_physical_coordinate(double(x) * scale), to_physical_coordinate(double(y) * scale)}};
  }
  gtk_widget_hide(widget);
}

namespace {

// Room between the unseen window and the nearest monitor, in logical pixels.
constexpr int kUnseenMargin = 64;

}  // namespace

bool GtkAppWindow::begin_unseen_paint() {
  GtkWidget* widget = GTK_WIDGET(gtk());
  // Returns false when the window is already unseen or shown, or has no GDK window even after
  // realize. Realizing first matters because override-redirect can only be set on an existing GDK
  // window before it maps.
  if (unseen_ || gtk_widget_get_visible(widget)) return false;
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (gdk == nullptr || display == nullptr) return false;
  // What the hidden window answers, taken before it maps.
  Unseen unseen{pending_position_, hidden_at_, {}};
  if (pending_position_) {
    unseen.answers = {*pending_position_, *pending_position_};
  } else if (hidden_at_) {
    unseen.answers = *hidden_at_;
  } else {
    const PhysicalPosition at = physical_position(gtk(), [](GdkWindow*, int&, int&) {});
    unseen.answers = {at, at};
  }
  // Above and left of every monitor, so no part of the window is on any screen.
  int left = 0;
  int top = 0;
  // left and top start at 0, so the spot is never right of or below the origin. Example: monitors
  // at (0,0) and (-1280,0) with a 400x300 window move it to (-1744,-364).
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    left = std::min(left, geometry.x);
    top = std::min(top, geometry.y);
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(gtk(), &width, &height);
  unseen_ = std::move(unseen);
  // The saved copies in unseen_ are the ones that count now; clearing these keeps the off-screen
  // map from being taken as a request or a hiding place.
  pending_position_.reset();
  hidden_at_.reset();
  // Unmanaged, the window manager neither frames, places nor focuses it, nor lists it.
  gdk_window_set_override_redirect(gdk, TRUE);
  gtk_window_move(gtk(), left - width - kUnseenMargin, top - height - kUnseenMargin);
  gtk_widget_show_all(widget);
  return true;
}

void GtkAppWindow::end_unseen_paint() {
  if (!unseen_) return;
  // Restores the records saved by begin_unseen_paint, so the next show behaves as if the window
  // had never been mapped out of sight.
  Unseen unseen = std::move(*unseen_);
  GtkWidget* widget = GTK_WIDGET(gtk());
  gtk_widget_hide(widget);
  unseen_.reset();
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_override_redirect(gdk, FALSE);
  pending_position_ = unseen.pending_position;
  hidden_at_ = unseen.hidden_at;
  // Unmapping forgets a requested place; GTK places the window anew (centred) otherwise.
  if (pending_position_) {
    const int scale = scale_factor_of(widget);
    gtk_window_move(gtk(), pending_position_->x / scale, pending_position_->y / scale);
  }
}

Result<void> GtkAppWindow::show() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    // Only an unmapped window is moved back to where it was hidden; that place then stands as the
    // requested move until a configure notification confirms it.
    if (hidden_at_ && !gtk_widget_get_mapped(GTK_WIDGET(gtk()))) {
      const int scale = scale_factor_of(GTK_WIDGET(gtk()));
      gtk_window_move(gtk(), hidden_at_->outer.x / scale, hidden_at_->outer.y / scale);
      pending_position_ = hidden_at_->outer;
    }
    hidden_at_.reset();
    GtkWidget* widget = GTK_WIDGET(gtk());
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (pending_position_ && gdk != nullptr && !gtk_widget_get_mapped(widget)) {
      // GTK sends no move for a place it believes it asked for last, but a move made while
      // the window was shown (a panel re-placed just before it hides) never counts as asked
      // for: the window would map where that move left it. Put it there before it maps.
      const int scale = scale_factor_of(widget);
      gdk_window_move(gdk, pending_position_->x / scale, pending_position_->y / scale);
    }
    gtk_widget_show_all(widget);
    // A window recorded as iconified is also restored, since showing it alone would leave it
    // minimized.
    if (minimized_) gtk_window_deiconify(gtk());
    return {};
  });
}

Result<void> GtkAppWindow::hide() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    hide_here();
    return {};
  });
}

Result<void> GtkAppWindow::set_focus() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    gtk_window_present_with_time(gtk(), GDK_CURRENT_TIME);
    return {};
  });
}

Result<void> GtkAppWindow::minimize() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    gtk_window_iconify(gtk());
    return {};
  });
}

Result<void> GtkAppWindow::maximize() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    gtk_window_maximize(gtk());
    maximized_ = true;
    return {};
  });
}

Result<void> GtkAppWindow::unmaximize() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    gtk_window_unmaximize(gtk());
    maximized_ = false;
    return {};
  });
}

Result<void> GtkAppWindow::close() {
  // Like the window manager's close button (on_delete): the window is put away.
  return hide();
}

Result<void> GtkAppWindow::set_position(PhysicalPosition position) {
  return ui::call([this, position]() -> Result<void> {
    // While unseen, the move is only recorded for the first show and for the answers; the window
    // itself stays beyond the monitors.
    if (unseen_) {
      // Kept for the first show; the unseen window stays out of sight.
      unseen_->pending_position = position;
      unseen_->hidden_at.reset();
      unseen_->answers = {position, position};
      return {};
    }
    const int scale = scale_factor_of(GTK_WIDGET(gtk()));
    // Integer division truncates, so 301 physical at scale 2 moves to logical 150.
    gtk_window_move(gtk(), position.x / scale, position.y / scale);
    pending_position_ = position;
    hidden_at_.reset();
    return {};
  });
}

Result<void> GtkAppWindow::set_size(PhysicalSize size) {
  return ui::call([this, size]() -> Result<void> {
    const int scale = scale_factor_of(GTK_WIDGET(gtk()));
    const int width = logical_length(size.width, scale);
    const int height = logical_length(size.height, scale);
    // A non-resizable window's size request was fixed at construction. It is updated as well,
    // because otherwise the resize could not shrink the window below the old request.
    if (!config_.resizable) gtk_widget_set_size_request(GTK_WIDGET(gtk()), width, height);
    gtk_window_resize(gtk(), width, height);
    // Until the window manager confirms a move, GTK's resize request would carry the old
    // position and undo the move; repeat the requested one.
    if (pending_position_) {
      gtk_window_move(gtk(), pending_position_->x / scale, pending_position_->y / scale);
    }
    // Only a mapped window gets a configure notification to confirm the size, so only then is it
    // recorded as pending.
    if (gtk_widget_get_mapped(GTK_WIDGET(gtk()))) {
      pending_size_ = PendingSize{size, width, height, g_get_monotonic_time()};
    }
    return {};
  });
}

Result<bool> GtkAppWindow::is_visible() {
  // An unseen window is shown to GTK but reports itself as not visible.
  return ui::call(
      [this]() -> Result<bool> { return !unseen_ && gtk_widget_get_visible(GTK_WIDGET(gtk())); });
}

Result<bool> GtkAppWindow::is_focused() {
  return ui::call([this]() -> Result<bool> { return !unseen_ && gtk_window_is_active(gtk()); });
}

Result<bool> GtkAppWindow::is_maximized() {
  return ui::call([this]() -> Result<bool> { return maximized_; });
}

Result<bool> GtkAppWindow::is_minimized() {
  return ui::call([this]() -> Result<bool> { return minimized_; });
}

PhysicalPosition GtkAppWindow::outer_position_here() {
  // A requested move wins, then the unseen answers, then the place it was hidden at, and only then
  // the window system.
  if (pending_position_) return *pending_position_;
  if (unseen_) return unseen_->answers.outer;
  if (hidden_at_) return hidden_at_->outer;
  if (!config_.decorations) {
    // Without a frame the window's own place is its outer one, which GDK keeps from the
    // configure notifications; asking for the frame costs several X round trips.
    return physical_position(
        gtk(), [](GdkWindow* gdk, int& x, int& y) { gdk_window_get_position(gdk, &x, &y); });
  }
  return physical_position(gtk(), [](GdkWindow* gdk, int& x, int& y) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  });
}

Result<PhysicalPosition> GtkAppWindow::outer_position() {
  return ui::call([this]() -> Result<PhysicalPosition> { return outer_position_here(); });
}

Result<PhysicalPosition> GtkAppWindow::inner_position() {
  return ui::call([this]() -> Result<PhysicalPosition> {
    if (pending_position_) return *pending_position_;
    if (unseen_) return unseen_->answers.inner;
    if (hidden_at_) return hidden_at_->inner;
    return physical_position(
        gtk(), [](GdkWindow* gdk, int& x, int& y) { gdk_window_get_origin(gdk, &x, &y); });
  });
}

PhysicalSize GtkAppWindow::outer_size_here() {
  // The requested size is answered for at most one second, after which GTK's size is used even if
  // no notification ever matched it.
  if (pending_size_ && g_get_monotonic_time() - pending_size_->since_us < G_USEC_PER_SEC) {
    return pending_size_->physical;
  }
  const int scale = scale_factor_of(GTK_WIDGET(gtk()));
  int width = 0;
  int height = 0;
  gtk_window_get_size(gtk(), &width, &height);
  return PhysicalSize{to_physical_length(double(width) * scale),
                      to_physical_length(double(height) * scale)};
}

Result<PhysicalSize> GtkAppWindow::outer_size() {
  return ui::call([this]() -> Result<PhysicalSize> { return outer_size_here(); });
}

Result<PhysicalSize> GtkAppWindow::inner_size() {
  // Both sizes answer GTK's own window size; no frame is added to the outer one.
  return outer_size();
}

Result<double> GtkAppWindow::scale_factor() {
  return ui::call(
      [this]() -> Result<double> { return double(scale_factor_of(GTK_WIDGET(gtk()))); });
}

std::optional<Monitor> GtkAppWindow::monitor_here() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk()));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk()));
  if (gdk == nullptr || display == nullptr) return std::nullopt;
  const MonitorsRead& read = current_monitors(display);
  if (read.monitors.empty()) return std::nullopt;
  // With a single monitor no geometry is needed. Otherwise GDK is asked only for a decorated
  // window with no records. Every other case is computed from this window's own answers, with the
  // size raised to at least 1 so a zero-sized window still has a rectangle to place.
  if (read.monitors.size() == 1) return read.monitors.front();
  // A frame's extents cost round trips; a frameless window's place and size are GDK's own
  // record from the configure notifications (or the place just asked for).
  if (config_.decorations && !pending_position_ && !unseen_ && !hidden_at_) {
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
    const Monitor* found = read.find(monitor);
    if (found == nullptr) return std::nullopt;
    return *found;
  }
  const PhysicalPosition at = outer_position_here();
  const PhysicalSize size = outer_size_here();
  const auto index = monitor_for(read.monitors, at.x, at.y, std::max<double>(size.width, 1),
                                 std::max<double>(size.height, 1));
  if (!index) return std::nullopt;
  return read.monitors[*index];
}

Result<std::optional<Monitor>> GtkAppWindow::current_monitor() {
  return ui::call([this]() -> Result<std::optional<Monitor>> { return monitor_here(); });
}

Result<std::optional<double>> GtkAppWindow::monitor_scale_factor() {
  return ui::call([this]() -> Result<std::optional<double>> {
    auto monitor = monitor_here();
    if (!monitor) return std::optional<double>{};
    return std::optional<double>{monitor->scale_factor};
  });
}

Result<std::string> GtkAppWindow::title() {
  return ui::call([this]() -> Result<std::string> {
    const char* text = gtk_window_get_title(gtk());
    // A window without a title answers an empty string.
    return std::string(text ? text : "");
  });
}

Result<void> GtkAppWindow::set_title(std::string title) {
  return ui::call([this, title = std::move(title)]() -> Result<void> {
    gtk_window_set_title(gtk(), title.c_str());
    return {};
  });
}

Result<void> GtkAppWindow::start_dragging() {
  return ui::call([this]() -> Result<void> {
    end_unseen_paint();
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk()));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return make_error("no pointer device to drag with");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Drags with button 1 from the pointer's current position in logical screen coordinates.
    gtk_window_begin_move_drag(gtk(), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

std::shared_ptr<GtkAppWindow> GtkWindowSystem::find(std::string_view label) const {
  for (const auto& window : windows_) {
    // Linear search; the first window with the label wins.
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkWindowSystem::windows() {
  return {windows_.begin(), windows_.end()};
}

Result<std::vector<Monitor>> GtkWindowSystem::available_monitors() {
  return ui::call([]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return make_error("no display");
    return current_monitors(display).monitors;
  });
}

Result<std::optional<Monitor>> GtkWindowSystem::primary_monitor() {
  return ui::call([]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return make_error("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) return std::optional<Monitor>{};
    if (const Monitor* found = current_monitors(display).find(monitor)) {
      return std::optional<Monitor>{*found};
    }
    // A primary monitor missing from the cached read is described directly.
    return std::optional<Monitor>{describe_monitor(monitor)};
  });
}

Result<PhysicalPosition> GtkWindowSystem::cursor_position() {
  return ui::call([]() -> Result<PhysicalPosition> {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return make_error("no pointer device");
    GdkScreen* screen = nullptr;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    int scale = 1;
    // The pointer position is logical, so it is scaled by the factor of the monitor under it, or
    // by 1 when no monitor is found there.
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) {
      scale = gdk_monitor_get_scale_factor(monitor) > 0 ? gdk_monitor_get_scale_factor(monitor) : 1;
    }
    return PhysicalPosition{to_physical_coordinate(double(x) * scale),
                            to_physical_coordinate(double(y) * scale)};
  });
}

void GtkWindowSystem::read_together(const std::function<void()>& queries) {
  // On the UI thread every query inside runs inline.
  ui::call([&queries] { queries(); });
}

}  // namespace tovelin::platform
