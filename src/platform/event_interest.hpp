// Which events a page takes. The page API drops an event that nothing on the page listens to,
// except in the page's first seconds, when it keeps it for a listener still to come
// (page_api/core.js). What it would drop is not sent at all: a window moved 20 times a second
// would otherwise run a script in its page, through the web process, at every move.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovelin::platform {

class EventInterest {
 public:
  using Clock = std::chrono::steady_clock;
  // As long as the page API keeps events that arrive before their listener (its EARLY_MS),
  // counted from a commit that comes after the page's own time origin.
  static constexpr std::chrono::seconds kEarlyWindow{15};

  // A new page is on its way: until it commits, it takes everything.
  void page_opening() {
    listened_.clear();
    committed_.reset();
  }
  void page_committed(Clock::time_point at) { committed_ = at; }
  // The page listened to `event` (it may stop again; the page then drops it itself).
  void listened(std::string_view event) { listened_.emplace(event); }

  bool wants(std::string_view event, Clock::time_point now) const {
    if (!committed_ || now - *committed_ < kEarlyWindow) return true;
    return listened_.find(event) != listened_.end();
  }

 private:
  std::set<std::string, std::less<>> listened_;
  std::optional<Clock::time_point> committed_;
};

}  // namespace tovelin::platform
