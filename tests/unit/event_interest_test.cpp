#include "platform/event_interest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tovelin::platform::EventInterest;
using namespace std::chrono_literals;

TEST(EventInterest, APageTakesWhatItListensToAndEverythingInItsFirstSeconds) {
  struct Case {
    const char* what;
    bool committed;
    std::chrono::milliseconds age;  // since the commit
    std::vector<std::string> listened;
    bool wants_moved;
  };
  // The two boundary rows make the early window half-open. At 14999ms after the commit the event
  // is still wanted, but at exactly 15s it is not.
  const Case cases[] = {
      {"still loading", false, 0ms, {}, true},
      {"just committed", true, 0ms, {}, true},
      {"last moment of the early window", true, 14999ms, {}, true},
      {"early window over, never listened", true, 15s, {}, false},
      {"early window over, listened to another event", true, 60s, {"tovelin://resized"}, false},
      {"early window over, listened", true, 60s, {"tovelin://moved"}, true},
  };
  for (const Case& c : cases) {
    EventInterest interest;
    // The commit is a fixed point an hour after the clock's epoch, and each case's age is added to
    // it for the wants query.
    const auto commit = EventInterest::Clock::time_point{} + 1h;
    interest.page_opening();
    // Uncommitted cases skip page_committed, so wants is asked of a page still in its loading
    // state.
    if (c.committed) interest.page_committed(commit);
    for (const auto& name : c.listened) interest.listened(name);
    EXPECT_EQ(interest.wants("tovelin://moved", commit + c.age), c.wants_moved) << c.what;
  }
}

TEST(EventInterest, ANewPageStartsWithNoListeners) {
  EventInterest interest;
  const auto start = EventInterest::Clock::time_point{} + 1h;
  interest.page_committed(start);
  interest.listened("tovelin://moved");
  // Opening a new page drops the listener recorded for the previous page, as the final expectation
  // shows.
  interest.page_opening();
  EXPECT_TRUE(interest.wants("tovelin://moved", start + 60s));  // not committed yet
  // The new page commits at start+60s. So start+70s is 10s into its early window and start+80s is
  // 20s in, past the window, where the old listen no longer counts.
  interest.page_committed(start + 60s);
  EXPECT_TRUE(interest.wants("tovelin://moved", start + 70s));
  EXPECT_FALSE(interest.wants("tovelin://moved", start + 80s));
}

}  // namespace
