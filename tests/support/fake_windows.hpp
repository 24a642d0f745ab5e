// In-memory windows, monitors and events for command tests. Every operation is logged as
// "label.operation" and any operation can be made to fail with a chosen text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/context/context.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"

namespace tovelin::testing {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// Builds a Monitor from its origin, pixel size and scale factor, e.g. monitor(0, 0, 1920, 1080,
// 1.0) for a plain display at the origin.
inline Monitor monitor(int32_t x, int32_t y, uint32_t width, uint32_t height, double scale) {
  Monitor m;
  m.position = {x, y};
  m.size = {width, height};
  m.scale_factor = scale;
  return m;
}

// Shared by every window of one system, each holding a reference, and by FakeEvents when its log
// is set; the mutex lets several threads append at once.
struct FakeLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
};

// Each override first logs "label.operation", then checks failures: a listed operation returns its
// error text and changes nothing, otherwise it applies the change or returns the current field.
class FakeWindow : public platform::Window {
 public:
  FakeWindow(std::string label, std::string title, PhysicalSize size, FakeLog& log)
      : label_(std::move(label)), title_(std::move(title)), size_(size), log_(log) {}

  // State the tests set and read back.
  PhysicalPosition position;
  // A zero width means unset, so inner_size reports size_, the same as outer_size.
  PhysicalSize inner_size_override{};
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  double scale = 1.0;
  // Left empty, current_monitor reports no monitor and monitor_scale_factor gives nullopt.
  std::optional<Monitor> monitor;
  // Keyed by the bare operation name, e.g. "set_position", never by the logged entry with its
  // arguments.
  std::map<std::string, std::string> failures;  // operation -> error text

  PhysicalSize size() const { return size_; }
  // Changes the size without logging or the failure check, for arranging a starting state.
  void set_size_direct(PhysicalSize size) { size_ = size; }

  const std::string& label() const override { return label_; }

  // Showing also clears minimized but leaves focus as it was; hiding clears focus.
  Result<void> show() override {
    return act("show", [&] {
      visible = true;
      minimized = false;
    });
  }
  Result<void> hide() override {
    return act("hide", [&] {
      visible = false;
      focused = false;
    });
  }
  Result<void> set_focus() override {
    return act("set_focus", [&] { focused = true; });
  }
  Result<void> minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  Result<void> maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  Result<void> unmaximize() override {
    return act("unmaximize", [&] { maximized = false; });
  }
  // Logged with its arguments, e.g. "<label>.set_position(10,-20)", while failures are matched on
  // "set_position" alone.
  Result<void> set_position(PhysicalPosition p) override {
    return act(
        "set_position(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")",
        [&] { position = p; }, "set_position");
  }
  Result<void> set_size(PhysicalSize s) override {
    return act(
        "set_size(" + std::to_string(s.width) + "," + std::to_string(s.height) + ")",
        [&] { size_ = s; }, "set_size");
  }

  Result<bool> is_visible() override { return query("is_visible", visible); }
  Result<bool> is_focused() override { return query("is_focused", focused); }
  Result<bool> is_maximized() override { return query("is_maximized", maximized); }
  Result<PhysicalPosition> outer_position() override { return query("outer_position", position); }
  Result<PhysicalPosition> inner_position() override { return query("inner_position", position); }
  Result<PhysicalSize> outer_size() override { return query("outer_size", size_); }
  // The override wins whenever its width is nonzero, so inner and outer size can differ, e.g.
  // override {800,600} against size_ {816,639}.
  Result<PhysicalSize> inner_size() override {
    return query("inner_size", inner_size_override.width ? inner_size_override : size_);
  }
  Result<double> scale_factor() override { return query("scale_factor", scale); }
  Result<std::optional<Monitor>> current_monitor() override {
    return query("current_monitor", monitor);
  }
  // Reads the attached monitor's scale, not the window's own scale field; the two are set
  // independently.
  Result<std::optional<double>> monitor_scale_factor() override {
    return query("monitor_scale_factor",
                 monitor ? std::optional<double>(monitor->scale_factor) : std::nullopt);
  }
  Result<std::string> title() override { return query("title", title_); }

 private:
  // entry is what gets logged, op (when given) is the failures key, so an entry carrying arguments
  // still matches a plain name; logging comes before the check, so a failed call is still in the
  // log.
  template <class F>
  Result<void> act(const std::string& entry, F&& apply, const std::string& op = {}) {
    const std::string& name = op.empty() ? entry : op;
    log_.add(label_ + "." + entry);
    if (auto it = failures.find(name); it != failures.end()) return make_error(it->second);
    // The change is applied only when no failure is listed.
    apply();
    return {};
  }
  // Returns the value as passed at call time, with the same order as act: log first, then the
  // failure lookup.
  template <class T>
  Result<T> query(const std::string& op, T value) {
    log_.add(label_ + "." + op);
    if (auto it = failures.find(op); it != failures.end()) return make_error(it->second);
    return value;
  }

  std::string label_;
  std::string title_;
  PhysicalSize size_;
  FakeLog& log_;
};

// Holds windows by shared_ptr, so a handle returned by window() stays usable after remove();
// lookups scan in insertion order and stop at the first label match.
class FakeWindowSystem : public platform::WindowSystem {
 public:
  FakeLog log;
  std::vector<Monitor> monitors;
  // When set, only available_monitors fails; primary_monitor still answers from monitors.
  std::optional<std::string> monitors_failure;
  PhysicalPosition cursor;

  // The five windows of the window table at scale 1, all hidden.
  static std::unique_ptr<FakeWindowSystem> with_window_table() {
    auto system = std::make_unique<FakeWindowSystem>();
    // Each table entry becomes one window with its label, title and size cast to unsigned; nothing
    // else of the config is used.
    for (const auto& config : tovelin_lib::window_table()) {
      system->add(
          config.label, config.title,
          {static_cast<uint32_t>(config.size.width), static_cast<uint32_t>(config.size.height)});
    }
    return system;
  }

  // Labels are not checked for duplicates: with two alike, at and window find the earlier one and
  // remove drops both.
  FakeWindow& add(std::string label, std::string title, PhysicalSize size) {
    auto window = std::make_shared<FakeWindow>(label, std::move(title), size, log);
    windows_.push_back(window);
    return *window;
  }
  void remove(std::string_view label) {
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
  }
  // Throws std::out_of_range naming the label when absent, whereas window() returns nullptr.
  FakeWindow& at(std::string_view label) {
    for (auto& w : windows_)
      if (w->label() == label) return *w;
    throw std::out_of_range(std::string(label));
  }

  std::shared_ptr<platform::Window> window(std::string_view label) override {
    for (auto& w : windows_)
      if (w->label() == label) return w;
    return nullptr;
  }
  std::vector<std::shared_ptr<platform::Window>> windows() override {
    // Converts to base-class pointers, keeping insertion order.
    return {windows_.begin(), windows_.end()};
  }
  Result<std::vector<Monitor>> available_monitors() override {
    if (monitors_failure) return make_error(*monitors_failure);
    return monitors;
  }
  Result<std::optional<Monitor>> primary_monitor() override {
    // No monitors gives an empty optional rather than an error; otherwise the first one is
    // primary.
    if (monitors.empty()) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitors.front()};
  }
  // Never fails and is not logged.
  Result<PhysicalPosition> cursor_position() override { return cursor; }
  // Logged as "{" and "}" around the queries, so tests see which ones were read together.
  void read_together(const std::function<void()>& queries) override {
    log.add("{");
    // The queries run synchronously, so their own log entries land between the braces.
    queries();
    log.add("}");
  }

 private:
  std::vector<std::shared_ptr<FakeWindow>> windows_;
};

// One recorded emit; the payload is ordered_json, so its key order stays as sent.
struct SentEvent {
  std::optional<std::string> target;  // nullopt: every page
  std::string name;
  nlohmann::ordered_json payload;
};

class FakeEvents : public platform::EventEmitter {
 public:
  std::mutex mutex;
  std::vector<SentEvent> sent;
  std::optional<std::string> failure;
  FakeLog* log = nullptr;  // when set, events are logged beside window operations

  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return record({std::nullopt, std::string(event), payload});
  }
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) override {
    return record({std::string(label), std::string(event), payload});
  }

 private:
  // Logs before the failure check, so a failed emit still shows as "emit(name)" but only
  // successful ones reach sent; the mutex guards sent, while the log has its own lock.
  Result<void> record(SentEvent event) {
    if (log) log->add("emit(" + event.name + ")");
    if (failure) return make_error(*failure);
    std::lock_guard lock(mutex);
    sent.push_back(std::move(event));
    return {};
  }
};

}  // namespace tovelin::testing
