/*
 * Checks WebProcessEnds::may_recover, which refuses recovery once a fourth end falls within one
 * minute of the earliest counted end. Each case feeds a fresh counter its end times in order. Only
 * the answer for the last end is checked. An end exactly 60 s old no longer counts.
 */
#include "platform/web_process_ends.hpp"

#include <gtest/gtest.h>

namespace {

using tovelin::platform::WebProcessEnds;
using namespace std::chrono_literals;

TEST(WebProcessEnds, MoreThanThreeEndsWithinAMinuteAreTooMany) {
  struct Case {
    std::vector<std::chrono::milliseconds> ends;
    bool last_recovers;
  };
  const Case cases[] = {
      {{0ms}, true},
      {{0ms, 1s, 2s}, true},
      {{0ms, 1s, 2s, 3s}, false},
      {{0ms, 1s, 2s, 59s}, false},
      {{0ms, 1s, 2s, 60s}, true},      // the first one has left the minute
      {{0ms, 61s, 122s, 183s}, true},  // one a minute, for ever
  };
  for (const Case& c : cases) {
    WebProcessEnds ends;
    const auto start = WebProcessEnds::Clock::time_point{} + 1h;
    bool recovered = true;
    // Each call overwrites the previous answer, so only the last end's verdict reaches the check.
    for (auto at : c.ends) recovered = ends.may_recover(start + at);
    EXPECT_EQ(recovered, c.last_recovers)
        << c.ends.size() << " ends, last at " << c.ends.back().count();
  }
}

}  // namespace
