// The window interface over GTK 3 on X11. Every call hops to the UI thread; positions and
// sizes cross the interface in physical pixels (GDK's application pixels x scale factor).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/config.hpp"
#include "platform/window.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

// The widget's scale factor; 1 when GTK reports none.
int scale_factor_of(GtkWidget* widget);

class GtkAppWindow : public Window {
 public:
  // Builds the GTK window from its table entry; call on the UI thread.
  GtkAppWindow(const WindowConfig& config, const RawIcon& icon);
  ~GtkAppWindow() override;

  GtkWindow* gtk() const { return window_.get(); }
  const WindowConfig& config() const { return config_; }

  const std::string& label() const override { return config_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_size(PhysicalSize size) override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<bool> is_maximized() override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::optional<double>> monitor_scale_factor() override;
  Result<std::string> title() override;

  // Extra operations the page commands use; UI thread or not, like the rest.
  Result<void> close();
  Result<bool> is_minimized();
  Result<void> start_dragging();
  Result<void> set_title(std::string title);

  // Maps the hidden window once where the user cannot see it, so that its page lays out and
  // draws its first frame before the first show: outside every monitor, unmanaged by the window
  // manager (no focus, frame or taskbar entry). Meanwhile the window answers and behaves as
  // the hidden window it is; any operation that acts on it ends the paint first. UI thread;
  // false when the window is shown or already painting.
  bool begin_unseen_paint();
  // Unmaps it again and puts back its flags and the place its first show will use.
  void end_unseen_paint();
  bool painting_unseen() const { return unseen_.has_value(); }

  // From here on, a configure notification that only moves the window within its monitor goes
  // no further than the handlers connected so far: WebKit's own handler, connected later, asks
  // the X server for the window's geometry and origin at each one to find its monitor, and a
  // roaming pet moves every frame. UI thread.
  void keep_moves_from_later_handlers();

 private:
  PhysicalPosition outer_position_here();
  PhysicalSize outer_size_here();
  std::optional<Monitor> monitor_here();
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_move_only(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  void hide_here();

  WindowConfig config_;
  GObjectPtr<GtkWindow> window_;
  // A move is asynchronous on X11: until the window manager confirms it, queries answer the
  // requested position so that code placing windows one after another sees its own moves.
  std::optional<PhysicalPosition> pending_position_;
  // Likewise for a resize, until a configure event shows the new size (or a second passes,
  // in case the window manager refused it).
  struct PendingSize {
    PhysicalSize physical;
    int logical_width;
    int logical_height;
    gint64 since_us;
  };
  std::optional<PendingSize> pending_size_;
  // Where a window was when it was hidden: an unmapped window's position is unknown to GTK,
  // so the queries answer this, and showing it puts it back there.
  struct HiddenAt {
    PhysicalPosition outer;
    PhysicalPosition inner;
  };
  std::optional<HiddenAt> hidden_at_;
  // While painting unseen: what the hidden window had and answers.
  struct Unseen {
    std::optional<PhysicalPosition> pending_position;
    std::optional<HiddenAt> hidden_at;
    HiddenAt answers;
  };
  std::optional<Unseen> unseen_;
  // The last configure notification since the window was mapped, while no resize is pending.
  struct Configured {
    int x, y, width, height;
  };
  std::optional<Configured> configured_;
  bool maximized_ = false;
  bool minimized_ = false;
};

class GtkWindowSystem : public WindowSystem {
 public:
  void add(std::shared_ptr<GtkAppWindow> window) { windows_.push_back(std::move(window)); }
  std::shared_ptr<GtkAppWindow> find(std::string_view label) const;

  std::shared_ptr<Window> window(std::string_view label) override { return find(label); }
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;
  void read_together(const std::function<void()>& queries) override;

 private:
  std::vector<std::shared_ptr<GtkAppWindow>> windows_;  // fixed after start-up
};

}  // namespace tovelin::platform
