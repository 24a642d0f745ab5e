/*
 * Tests dispatch_command, which looks up a command by name, returns whether the name was known and
 * delivers the result through a callback. call turns that callback into a future and waits on it,
 * so a test reads the same way whether the command answers at once or from a worker thread.
 */
#include "lib/app/dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "support/fake_app.hpp"
#include "support/no_new_threads.hpp"

namespace {

using tovelin::testing::FakeApp;

struct Answer {
  bool handled;
  tovelin::Result<nlohmann::ordered_json> result;
};

// The promise sits in a shared_ptr so each copy of the callback shares it. The wait is bounded to
// ten seconds, so a callback that never fires fails the test instead of hanging it.
Answer call(FakeApp& app, std::string_view name, nlohmann::json args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<tovelin::Result<nlohmann::ordered_json>>>();
  auto future = promise->get_future();
  bool handled = tovelin_lib::dispatch_command(
      app.handle, name, std::move(args), [promise](tovelin::Result<nlohmann::ordered_json> result) {
        promise->set_value(std::move(result));
      });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return {handled, future.get()};
}

// Lookup is exact: changed case, a trailing space, an empty name and prefixed names all miss, and
// the error quotes the name as given.
TEST(Dispatch, UnknownNamesAreRejectedWithTheirName) {
  FakeApp app;
  for (const char* name : {"Get_platform", "get_platform ", "", "nope", "plugin:window|show"}) {
    Answer answer = call(app, name);
    EXPECT_FALSE(answer.handled) << name;
    ASSERT_FALSE(answer.result.ok()) << name;
    EXPECT_EQ(answer.result.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatch, BuiltInsAnswerAtOnce) {
  FakeApp app;
  EXPECT_EQ(call(app, "get_platform").result.value(), "linux");
  // quit_app answers null and records exit status 0 on the fake app.
  EXPECT_EQ(call(app, "quit_app").result.value(), nullptr);
  EXPECT_EQ(app.exit_status.load(), 0);
}

// The variable is read on first use and cached, even when empty, until clear_token_cache runs; the
// value comes back untrimmed.
TEST(Dispatch, NotionTokenIsReadOnceAndCachedUntilCleared) {
  FakeApp app;
  unsetenv("NOTION_TOKEN");
  EXPECT_EQ(call(app, "get_notion_token").result.value(), "");
  setenv("NOTION_TOKEN", "  secret_a  ", 1);
  EXPECT_EQ(call(app, "get_notion_token").result.value(), "") << "the empty text stays cached";
  EXPECT_EQ(call(app, "clear_token_cache").result.value(), nullptr);
  EXPECT_EQ(call(app, "get_notion_token").result.value(), "  secret_a  ") << "blanks are kept";
  setenv("NOTION_TOKEN", "secret_b", 1);
  EXPECT_EQ(call(app, "get_notion_token").result.value(), "  secret_a  ");
  EXPECT_EQ(call(app, "clear_token_cache").result.value(), nullptr);
  EXPECT_EQ(call(app, "clear_token_cache").result.value(), nullptr) << "clearing twice is fine";
  EXPECT_EQ(call(app, "get_notion_token").result.value(), "secret_b");
  unsetenv("NOTION_TOKEN");
}

// In a death-test child, where no other thread lives: a task command the pool cannot start
// is rejected with a clear error, on the spot; the built-ins still answer.
void dispatch_while_no_thread_can_be_made() {
  FakeApp app;
  tovelin::testing::NoNewThreads no_threads;
  // Exit codes 2 to 5 tell which check failed, since the child can only report through its status;
  // std::_Exit skips destructors and exit handlers.
  if (!no_threads.active()) std::_Exit(2);
  std::optional<tovelin::Result<nlohmann::ordered_json>> answer;
  tovelin_lib::dispatch_command(
      app.handle, "get_screen_bounds", nlohmann::json::object(),
      [&](tovelin::Result<nlohmann::ordered_json> result) { answer.emplace(std::move(result)); });
  if (!answer || answer->ok()) std::_Exit(3);
  if (answer->error().rfind("get_screen_bounds could not start: no worker thread", 0) != 0) {
    std::fprintf(stderr, "%s\n", answer->error().c_str());
    std::_Exit(4);
  }
  std::optional<tovelin::Result<nlohmann::ordered_json>> platform;
  tovelin_lib::dispatch_command(
      app.handle, "get_platform", nlohmann::json::object(),
      [&](tovelin::Result<nlohmann::ordered_json> result) { platform.emplace(std::move(result)); });
  std::_Exit(platform && platform->ok() ? 0 : 5);
}

TEST(DispatchDeathTest, ACommandWhoseThreadCannotBeMadeIsRejected) {
  // The threadsafe style re-runs the test binary for the child, so the child starts without the
  // parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(dispatch_while_no_thread_can_be_made(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
