// The three task-service commands through the dispatcher: arguments and answers as JSON.
// Nothing here may reach the real Notion API: every Notion case ends before sending or is
// aimed at a local server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "http_test_server.hpp"
#include "lib/app/dispatch.hpp"
#include "lib/tasks/kanban.hpp"
#include "lib/tasks/notion_ids.hpp"
#include "support/fake_app.hpp"

namespace {

using tovelin::testing::FakeApp;
using tovelin::testing::ScopedEnv;
using tovelin::testing::TestHttpServer;

// Sends one command through dispatch_command and blocks until its callback answers. The 20-second
// wait turns a callback that never comes into a test failure instead of a hang at that point.
tovelin::Result<nlohmann::ordered_json> call(FakeApp& app, std::string_view name,
                                             nlohmann::json args) {
  // The promise is held by a shared_ptr so the callback, which may run on another thread, keeps it
  // alive however long dispatch holds on to the callback.
  auto promise = std::make_shared<std::promise<tovelin::Result<nlohmann::ordered_json>>>();
  auto future = promise->get_future();
  EXPECT_TRUE(tovelin_lib::dispatch_command(
      app.handle, name, std::move(args), [promise](tovelin::Result<nlohmann::ordered_json> result) {
        promise->set_value(std::move(result));
      }));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return future.get();
}

TEST(TaskCommands, FetchNotionArguments) {
  FakeApp app;
  struct Case {
    nlohmann::json args;
    std::string error_has;
  };
  // Each case breaks one argument rule. The error must contain both the case's substring and the
  // command name, as the checks below require.
  const Case cases[] = {
      {{{"method", "GET"}}, "missing required key path"},
      {{{"path", "/v1/users"}}, "missing required key method"},
      {{{"path", 5}, {"method", "GET"}}, "invalid type"},
      {{{"path", "/v1/users"}, {"method", "GET"}, {"body", {{"a", 1}}}}, "`body`"},
      {{{"path", "/v1/users"}, {"method", "GET"}, {"token", 12}}, "`token`"},
  };
  for (const Case& c : cases) {
    auto result = call(app, "fetch_notion", c.args);
    ASSERT_FALSE(result.ok()) << c.args;
    EXPECT_NE(result.error().find(c.error_has), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("fetch_notion"), std::string::npos) << result.error();
  }
  // A null token is an absent one; with an empty cache there is no token at all.
  auto result =
      call(app, "fetch_notion",
           {{"path", "/v1/users"}, {"method", "GET"}, {"body", nullptr}, {"token", nullptr}});
  // With body and token both null the arguments pass validation. The call then fails for lack of a
  // token in the fake app's empty cache, not with an argument error.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Notion token is not configured");
}

TEST(TaskCommands, PendingCountWithoutTokenAnswersZero) {
  FakeApp app;
  // An absent token, a null token and an empty-string token are all treated as no token. Each
  // answers 0 rather than an error.
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"token", nullptr}},
                                     nlohmann::json{{"token", ""}}}) {
    auto result = call(app, "get_pending_count", args);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, nlohmann::json(0));
    // nlohmann::json equality also holds between 0 and 0.0, so this check is what pins the answer
    // to an integer.
    EXPECT_TRUE(result->is_number_integer());
  }
  // A token of the wrong type is refused, unlike a null one.
  EXPECT_FALSE(call(app, "get_pending_count", {{"token", true}}).ok());
}

TEST(TaskCommands, FetchKanbanAnswersText) {
  // Proxies from the environment are cleared so requests to the local test server go straight to
  // it. KANBAN_ENDPOINT is unset so the first call has no address to fetch.
  ScopedEnv env;
  env.clear_proxies();
  env.set("KANBAN_ENDPOINT", std::nullopt);
  FakeApp app;
  // With no url argument and no endpoint variable, fetch_kanban answers the built-in
  // kEmptyKanbanBoard text as a JSON string.
  EXPECT_EQ(*call(app, "fetch_kanban", nlohmann::json::object()),
            nlohmann::json(std::string(tovelin_lib::kEmptyKanbanBoard)));

  TestHttpServer server([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.body = R"({"actions":[1]})";
    return reply;
  });
  auto result = call(app, "fetch_kanban", {{"url", server.base() + "/k"}});
  ASSERT_TRUE(result.ok()) << result.error();
  // The body is returned as a JSON string holding the raw text. It is not parsed into an object,
  // so it does not compare equal to {"actions":[1]} as an object.
  EXPECT_EQ(*result, nlohmann::json(R"({"actions":[1]})")) << "a text, never parsed";
  EXPECT_FALSE(call(app, "fetch_kanban", {{"url", 3}}).ok());
}

// Hundreds of feed requests to a server that never answers hold only the feed's lane: the
// survey and window commands, and the Notion requests, are still answered.
TEST(TaskCommands, UnansweredRequestsDoNotHoldUpOtherCommands) {
  ScopedEnv env;
  env.clear_proxies();
  FakeApp app;
  TestHttpServer silent([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.mode = TestHttpServer::Mode::never_answer;
    return reply;
  });
  TestHttpServer notion([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.body = R"({"results":[]})";
    return reply;
  });
  // notion_base points fetch_notion and get_pending_count at the local server that answers an
  // empty results list.
  app.handle.notion_base = notion.base();
  std::vector<std::future<tovelin::Result<nlohmann::ordered_json>>> feeds;
  // The 200 fetch_kanban requests are dispatched without waiting. Each keeps its own future in
  // feeds, to be checked after the other commands.
  for (int i = 0; i < 200; ++i) {
    auto promise = std::make_shared<std::promise<tovelin::Result<nlohmann::ordered_json>>>();
    feeds.push_back(promise->get_future());
    tovelin_lib::dispatch_command(app.handle, "fetch_kanban", {{"url", silent.base() + "/feed"}},
                                  [promise](tovelin::Result<nlohmann::ordered_json> result) {
                                    promise->set_value(std::move(result));
                                  });
  }
  // While the feed requests hang, each window-bounds and pending-count call must still be answered
  // within call's 20-second wait.
  for (int i = 0; i < 20; ++i) {
    auto bounds = call(app, "get_screen_bounds", nlohmann::json::object());
    ASSERT_TRUE(bounds.ok()) << bounds.error();
    auto count = call(app, "get_pending_count", {{"token", "tok"}});
    ASSERT_TRUE(count.ok()) << count.error();
  }
  auto page =
      call(app, "fetch_notion", {{"path", "/v1/users/me"}, {"method", "GET"}, {"token", "tok"}});
  ASSERT_TRUE(page.ok()) << page.error();
  // A zero-length wait returning timeout shows that every feed request is still pending after the
  // other commands have been answered.
  for (auto& feed : feeds) {
    EXPECT_EQ(feed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  // Once the silent server is stopped, every feed request is expected to finish within 60 seconds,
  // each with an error.
  silent.stop();
  for (auto& feed : feeds) {
    ASSERT_EQ(feed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(feed.get().ok());
  }
}

TEST(TaskCommands, NotionCommandsUseTheHandlesBaseAddress) {
  ScopedEnv env;
  env.clear_proxies();
  std::vector<TestHttpServer::Request> seen;
  std::mutex seen_mutex;
  TestHttpServer server([&](const TestHttpServer::Request& request) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(request);
    TestHttpServer::Reply reply;
    reply.body = R"({"results":[{},{}]})";
    return reply;
  });
  FakeApp app;
  app.handle.notion_base = server.base();
  auto text =
      call(app, "fetch_notion", {{"path", "/v1/users/me"}, {"method", "GET"}, {"token", "tok"}});
  ASSERT_TRUE(text.ok()) << text.error();
  // The reply body comes back unparsed, as one JSON string.
  EXPECT_EQ(*text, nlohmann::json(R"({"results":[{},{}]})"));
  auto count = call(app, "get_pending_count", {{"token", "tok"}});
  ASSERT_TRUE(count.ok()) << count.error();
  // The pending count is the number of entries in results: two empty objects give 2.
  EXPECT_EQ(*count, nlohmann::json(2));
  std::lock_guard lock(seen_mutex);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/users/me");
  EXPECT_EQ(seen[1].target,
            "/v1/databases/" + std::string(tovelin_lib::notion_ids::kTodosDatabaseId) + "/query");
}

}  // namespace
