/*
 * Turns a GTK window's focus and configure signals into events for that window's own page. Each
 * window gets one Forwarder, owned by its widget, which holds the label, the emitter and the last
 * geometry sent, so configure reports only what changed. While painting_unseen() is true, every
 * handler sends nothing and records nothing.
 */
#include "platform/window_events.hpp"

#include <string>

namespace tovelin::platform {

namespace {

// x, y, width and height are the last configure values reported, in the event's own units before
// scaling; placed stays false until the first report, so the first one always sends both events.
struct Forwarder {
  std::string label;
  EventEmitter* events;
  const GtkAppWindow* window;
  int x = 0, y = 0, width = 0, height = 0;
  bool placed = false;
};

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* forwarder = static_cast<Forwarder*>(data);
  // Returning FALSE lets GTK's own handling of the event go on.
  if (forwarder->window->painting_unseen()) return FALSE;
  (void)forwarder->events->emit_to(forwarder->label, kFocusEvent, nullptr);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* forwarder = static_cast<Forwarder*>(data);
  // Like focus-in: nothing is sent while the window is painted out of sight.
  if (forwarder->window->painting_unseen()) return FALSE;
  (void)forwarder->events->emit_to(forwarder->label, kBlurEvent, nullptr);
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* forwarder = static_cast<Forwarder*>(data);
  // Painted out of sight, the window has not moved as far as its page knows: the page keeps
  // the place it is shown at.
  if (forwarder->window->painting_unseen()) return FALSE;
  // The event's units are multiplied by this whole-number scale: x = 100 at scale 2 is sent as 200
  // physical pixels.
  const int scale = scale_factor_of(widget);
  // Only changes are news; X sends configure notifications for restacking too.
  if (!forwarder->placed || event->x != forwarder->x || event->y != forwarder->y) {
    (void)forwarder->events->emit_to(forwarder->label, kMovedEvent,
                                     {{"x", event->x * scale}, {"y", event->y * scale}});
  }
  if (!forwarder->placed || event->width != forwarder->width ||
      event->height != forwarder->height) {
    (void)forwarder->events->emit_to(
        forwarder->label, kResizedEvent,
        {{"width", event->width * scale}, {"height", event->height * scale}});
  }
  // Stored only for reported events and unscaled, so the first configure after an unseen spell is
  // compared with the last place the page was told about.
  forwarder->placed = true;
  forwarder->x = event->x;
  forwarder->y = event->y;
  forwarder->width = event->width;
  forwarder->height = event->height;
  return FALSE;
}

}  // namespace

void forward_window_events(GtkAppWindow& window, EventEmitter& events) {
  // Freed by the destroy function registered with g_object_set_data_full, when the widget's data
  // under this key is destroyed.
  auto* forwarder = new Forwarder{window.label(), &events, &window};
  GtkWidget* widget = GTK_WIDGET(window.gtk());
  // The forwarder goes with the window.
  g_object_set_data_full(G_OBJECT(widget), "tovelin-window-events", forwarder,
                         [](gpointer data) { delete static_cast<Forwarder*>(data); });
  // All three handlers share this one forwarder as their user data.
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), forwarder);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), forwarder);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), forwarder);
}

}  // namespace tovelin::platform
