// How the program answers the end of its web process (a crash, the out-of-memory killer):
// the pages are loaded again into a new one, unless it keeps ending, in which case carrying on
// would only spin.
#pragma once

#include <chrono>
#include <deque>

namespace tovelin::platform {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kAllowed = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Records one end; false when it is the one too many (more than kAllowed within kWindow).
  bool may_recover(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
    ends_.push_back(now);
    return static_cast<int>(ends_.size()) <= kAllowed;
  }

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace tovelin::platform
