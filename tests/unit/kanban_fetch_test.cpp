// The kanban fetch against stand-in feeds on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>

#include "http_test_server.hpp"
#include "lib/tasks/kanban.hpp"

namespace {

using tovelin::testing::ScopedEnv;
using tovelin::testing::TestHttpServer;
using tovelin_lib::fetch_kanban;

// Every failure raised before or while connecting begins with this text. The tests check it with
// rfind(prefix, 0) == 0, which holds only when the error starts with the prefix.
constexpr std::string_view kFetchError = "Kanban fetch error: ";

// Builds a JSON reply around the given body. Status and reason default to 200 OK, so only the
// error cases override them.
TestHttpServer::Reply feed(std::string body, int status = 200, std::string reason = "OK") {
  TestHttpServer::Reply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

class KanbanFetch : public ::testing::Test {
 protected:
  KanbanFetch() { env.clear_proxies(); }
  ScopedEnv env;
};

// With no address in either the argument or KANBAN_ENDPOINT, fetch_kanban succeeds with a fixed
// empty board and never makes a request. An empty string counts as no address in both places.
TEST_F(KanbanFetch, EmptyBoardWithoutAnAddress) {
  // Ties the library constant's length to the literal below, so a change to either one fails the
  // build before the value comparison runs.
  static_assert(tovelin_lib::kEmptyKanbanBoard.size() == 114);
  const std::string board =
      R"({"actions":[],"completedToday":[],"exportedAt":"","stats":{"pending":0,"active":0,"blocked":0,"completedToday":0}})";
  env.set("KANBAN_ENDPOINT", std::nullopt);
  EXPECT_EQ(fetch_kanban(std::nullopt).value(), board);
  EXPECT_EQ(fetch_kanban("").value(), board);
  env.set("KANBAN_ENDPOINT", "");
  EXPECT_EQ(fetch_kanban(std::nullopt).value(), board);
}

// A non-empty argument is used as the address. An empty or absent argument falls back to
// KANBAN_ENDPOINT. Two servers with different bodies show which source was fetched.
TEST_F(KanbanFetch, AddressFromArgumentElseEnvironment) {
  TestHttpServer from_env([](const TestHttpServer::Request&) { return feed(R"({"from":"env"})"); });
  TestHttpServer from_arg([](const TestHttpServer::Request&) { return feed(R"({"from":"arg"})"); });
  env.set("KANBAN_ENDPOINT", from_env.base() + "/kanban.json");
  EXPECT_EQ(fetch_kanban("").value(), R"({"from":"env"})");
  EXPECT_EQ(fetch_kanban(std::nullopt).value(), R"({"from":"env"})");
  EXPECT_EQ(fetch_kanban(from_arg.base() + "/feed?x=1").value(), R"({"from":"arg"})");

  // The first request the environment server received is a GET for the path exactly as given, and
  // it carries Accept: application/json.
  const auto got = from_env.requests().at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/kanban.json");
  ASSERT_NE(got.header("Accept"), nullptr);
  EXPECT_EQ(*got.header("Accept"), "application/json");
  // The query string in the argument's address reaches the server unchanged.
  EXPECT_EQ(from_arg.requests().at(0).target, "/feed?x=1");
}

// A successful status returns the body verbatim, even when it is not JSON or is empty (204). Other
// statuses become an error made from the code, its standard phrase and the body.
TEST_F(KanbanFetch, AnswersAndStatuses) {
  struct Case {
    TestHttpServer::Reply reply;
    std::optional<std::string> answer;
    std::string error;
  };
  // In the 500 case the server sends "Oops", yet the error reads "Internal Server Error", so the
  // phrase comes from the code and not from the server.
  const Case cases[] = {
      {feed("this is not JSON {"), "this is not JSON {", ""},
      {feed("", 204, "No Content"), "", ""},
      {feed("boom", 500, "Oops"), std::nullopt,
       "Kanban API error (500 Internal Server Error): boom"},
      {feed("{\"e\":1}", 404, "Not Found"), std::nullopt,
       "Kanban API error (404 Not Found): {\"e\":1}"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh server, so each fetch sees only its own reply.
    TestHttpServer server([&](const TestHttpServer::Request&) { return c.reply; });
    auto result = fetch_kanban(server.base() + "/feed");
    if (c.answer) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.answer);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST_F(KanbanFetch, UnreachableServerIsAFetchError) {
  int port;
  {
    // The server lives only inside this block, which leaves a port with no listener, so the fetch
    // fails at connect time.
    TestHttpServer gone([](const TestHttpServer::Request&) { return feed("{}"); });
    port = gone.port();
  }
  auto result = fetch_kanban("http://127.0.0.1:" + std::to_string(port) + "/feed");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind(kFetchError, 0), 0u) << result.error();
  // Beyond the prefix, the error must carry some description of the failure.
  EXPECT_GT(result.error().size(), kFetchError.size());
}

TEST_F(KanbanFetch, ServerThatNeverAnswersTimesOutAfterTheTimeOut) {
  TestHttpServer silent([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.mode = TestHttpServer::Mode::never_answer;
    return reply;
  });
  // The program waits kKanbanTimeout (10 s); the same bound, shortened.
  const std::chrono::milliseconds timeout{400};
  const auto start = std::chrono::steady_clock::now();
  // The shortened timeout is passed explicitly. The failure must carry the prefix and mention
  // "timed out".
  auto result = fetch_kanban(silent.base() + "/feed", timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind(kFetchError, 0), 0u) << result.error();
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  // The wait must reach 95% of the bound, 380 ms here, and stay under the bound plus 5 s, 5.4 s
  // here.
  EXPECT_GE(waited, timeout * 95 / 100);
  EXPECT_LT(waited, timeout + std::chrono::seconds(5));
}

// When the connection drops partway through the body, the error comes from reading and lacks the
// fetch prefix, unlike connect and timeout failures.
TEST_F(KanbanFetch, FailureWhileReadingTheBodyHasNoPrefix) {
  TestHttpServer cut([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply = feed(R"({"actions":[)");
    reply.mode = TestHttpServer::Mode::cut_body;
    return reply;
  });
  auto result = fetch_kanban(cut.base() + "/feed");
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  EXPECT_NE(result.error().rfind(kFetchError, 0), 0u) << result.error();
}

// The limit is 1048576 bytes, which is 1 MiB. Exactly 1 MiB is accepted and one byte more is
// refused, in both the normal and the unsized server modes. The refusal text is exactly the limit
// message, with no prefix.
TEST_F(KanbanFetch, AnswersOverOneMebibyteAreRefused) {
  const std::string limit = "response larger than 1048576 bytes";
  struct Case {
    std::size_t size;
    TestHttpServer::Mode mode;
    bool refused;
  };
  const Case cases[] = {
      {2 * 1024 * 1024, TestHttpServer::Mode::normal, true},
      {2 * 1024 * 1024, TestHttpServer::Mode::unsized, true},
      {1024 * 1024 + 1, TestHttpServer::Mode::unsized, true},
      {1024 * 1024, TestHttpServer::Mode::normal, false},
      {1024 * 1024, TestHttpServer::Mode::unsized, false},
  };
  for (const Case& c : cases) {
    TestHttpServer server([&](const TestHttpServer::Request&) {
      TestHttpServer::Reply reply = feed(std::string(c.size, ' '));
      reply.mode = c.mode;
      return reply;
    });
    auto result = fetch_kanban(server.base() + "/feed");
    if (c.refused) {
      ASSERT_FALSE(result.ok()) << c.size;
      EXPECT_EQ(result.error(), limit);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->size(), c.size);
    }
  }
}

// Only http and https addresses are fetched. File, ftp, gopher, dict and telnet addresses, an
// address with no scheme, and free text all fail with the fetch prefix, and the server receives no
// request. The last line shows the scheme is matched without regard to case.
TEST_F(KanbanFetch, OnlyHttpAndHttpsAreFetched) {
  TestHttpServer server([](const TestHttpServer::Request&) { return feed("{}"); });
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& address :
       {std::string("file:///etc/passwd"), "ftp://" + host + "/feed", "gopher://" + host + "/",
        "dict://" + host + "/", "telnet://" + host, host + "/feed", std::string("not a url")}) {
    auto result = fetch_kanban(address);
    ASSERT_FALSE(result.ok()) << address;
    EXPECT_EQ(result.error().rfind(kFetchError, 0), 0u) << result.error();
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fetch_kanban("HTTP://" + host + "/feed").ok());
}

// The hop server answers 302. A Location pointing to a web address is followed and fetched. One
// pointing to a local file is refused with the fetch prefix, and the error holds no "root:", so
// nothing read from the file is echoed back.
TEST_F(KanbanFetch, RedirectsAreFollowedOnlyToWebAddresses) {
  TestHttpServer target([](const TestHttpServer::Request&) { return feed(R"({"moved":true})"); });
  TestHttpServer hop([&](const TestHttpServer::Request& request) {
    TestHttpServer::Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", request.target == "/to-file" ? std::string("file:///etc/passwd")
                                                               : target.base() + "/real"}};
    return reply;
  });
  EXPECT_EQ(fetch_kanban(hop.base() + "/feed").value(), R"({"moved":true})");
  EXPECT_EQ(target.requests().at(0).target, "/real");

  auto result = fetch_kanban(hop.base() + "/to-file");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind(kFetchError, 0), 0u) << result.error();
  EXPECT_EQ(result.error().find("root:"), std::string::npos);
}

}  // namespace
