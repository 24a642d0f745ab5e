// The Notion proxy and the open-task count against a stand-in Notion on 127.0.0.1.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "http_test_server.hpp"
#include "lib/tasks/notion.hpp"
#include "lib/tasks/notion_ids.hpp"

namespace {

using tovelin::testing::ScopedEnv;
using tovelin::testing::TestHttpServer;
using tovelin_lib::AppState;
using tovelin_lib::NotionRequest;

// The server answers {"ok":true,"path":<target>} unless a test sets its own handler.
class NotionProxy : public ::testing::Test {
 protected:
  NotionProxy() { env.clear_proxies(); }

  // Uses the test's handler when one is set. Otherwise it echoes the request target, so a test can
  // see which path arrived.
  TestHttpServer::Reply answer(const TestHttpServer::Request& request) {
    if (handler) return handler(request);
    TestHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = nlohmann::json{{"ok", true}, {"path", request.target}}.dump();
    return reply;
  }

  // Passes the local server's base as the API origin, with the fixture's state supplying the token
  // cache.
  tovelin::Result<std::string> fetch(NotionRequest request) {
    return tovelin_lib::fetch_notion(request, state, server.base());
  }

  ScopedEnv env;
  AppState state;
  TestHttpServer::Handler handler;
  // The server is declared last, so it is built after handler and state and destroyed before them.
  // Its callback reaches both through this.
  TestHttpServer server{[this](const TestHttpServer::Request& r) { return answer(r); }};
};

// Sets the token explicitly, so these requests never depend on the cache. The NotionRequest fields
// are path, method, body and token, in that order.
NotionRequest with_token(std::string path, std::string method,
                         std::optional<std::string> body = std::nullopt) {
  return {std::move(path), std::move(method), std::move(body), "secret_abc"};
}

// Upper-case GET, POST, PUT, PATCH and DELETE are sent as given. Lower-case, mixed-case and empty
// method names are sent as GET. The body is sent as given, even with GET. An empty or absent body
// sends nothing, with Content-Length absent or 0. Content-Type: application/json is sent every
// time.
TEST_F(NotionProxy, MethodRuleAndBodyRule) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    const char* sent_method;
    const char* sent_body;
  };
  const Case cases[] = {
      {"get", std::nullopt, "GET", ""},
      {"Post", std::nullopt, "GET", ""},
      {"", std::nullopt, "GET", ""},
      {"GET", R"({"q":1})", "GET", R"({"q":1})"},
      {"POST", R"({"a":[1,2]})", "POST", R"({"a":[1,2]})"},
      {"PUT", R"({"b":2})", "PUT", R"({"b":2})"},
      {"PATCH", R"({"archived":true})", "PATCH", R"({"archived":true})"},
      {"DELETE", std::nullopt, "DELETE", ""},
      {"POST", "", "POST", ""},
      {"PATCH", "", "PATCH", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("method \"") + c.method + "\" body \"" + c.body.value_or("<none>"));
    // Counting requests before and after shows that each case sends exactly one request.
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(fetch(with_token("/v1/users/me", c.method, c.body)).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& got = requests.back();
    EXPECT_EQ(got.method, c.sent_method);
    EXPECT_EQ(got.body, c.sent_body);
    ASSERT_NE(got.header("Content-Type"), nullptr) << "sent also without a body";
    EXPECT_EQ(*got.header("Content-Type"), "application/json");
    if (std::string(c.sent_body).empty()) {
      const std::string* length = got.header("Content-Length");
      EXPECT_TRUE(length == nullptr || *length == "0");
    }
  }
}

// A path with a query and a percent-encoded byte reaches the server byte for byte. The token is
// not trimmed: the Authorization header is "Bearer " followed by the token with its blanks intact.
// The three headers arrive in a fixed order, and no Expect header is sent.
TEST_F(NotionProxy, SendsTheThreeHeadersInOrderAndThePathUnchanged) {
  const std::string path = "/v1/blocks/3f2a-77/children?page_size=100&start_cursor=a%2Bb";
  ASSERT_TRUE(fetch({path, "POST", R"({"x":1})", "  secret_with blanks  "}).ok());
  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, path);
  std::vector<std::string> ours;
  for (const auto& [name, value] : got.headers) {
    if (name == "Authorization" || name == "Notion-Version" || name == "Content-Type") {
      ours.push_back(name + ": " + value);
    }
  }
  const std::vector<std::string> expected = {"Authorization: Bearer   secret_with blanks  ",
                                             "Notion-Version: 2022-06-28",
                                             "Content-Type: application/json"};
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(got.header("Expect"), nullptr);
}

// A non-empty argument wins over the cache. If it is all white space, it is rejected rather than
// falling back to the cache. An empty or absent argument reads the cache, and an absent, empty or
// blank cache then rejects. White space follows Unicode: vertical tab and U+0085 count, but U+200B
// does not. Rejection sends no request.
TEST_F(NotionProxy, TokenRule) {
  struct Case {
    const char* name;
    std::optional<std::string> argument;
    std::optional<std::string> cache;
    std::optional<std::string> sent;  // nullopt: rejected as not configured, nothing sent
  };
  const Case cases[] = {
      {"three blanks beat a cached token", "   ", "cached_ok", std::nullopt},
      {"a vertical tab is white space", "\v", "cached_ok", std::nullopt},
      {"a next-line character is white space", "\u0085", "cached_ok", std::nullopt},
      {"a zero-width space is not", "\u200b", "cached_ok", "\u200b"},
      {"absent argument uses the cache", std::nullopt, "cached_ok", "cached_ok"},
      {"empty argument uses the cache", "", "cached_ok", "cached_ok"},
      {"argument wins over the cache", "from_page", "cached_ok", "from_page"},
      {"no argument, cache absent", std::nullopt, std::nullopt, std::nullopt},
      {"no argument, cache holds the empty text", std::nullopt, "", std::nullopt},
      {"empty argument, cache holds blanks", "", " \t ", std::nullopt},
      {"blanks around a token are kept", " tok ", std::nullopt, " tok "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.token_cache = c.cache;
    const std::size_t before = server.requests().size();
    auto result = fetch({"/v1/users/me", "GET", std::nullopt, c.argument});
    const auto requests = server.requests();
    if (!c.sent) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Notion token is not configured");
      EXPECT_EQ(requests.size(), before);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(*requests.back().header("Authorization"), "Bearer " + *c.sent);
    }
    // Every case leaves the cache exactly as it was set.
    EXPECT_EQ(state.token_cache, c.cache) << "the cache is only read";
  }
}

TEST_F(NotionProxy, TokensWithControlCharactersAreRefusedBeforeSending) {
  // CR LF, a bare LF, NUL, DEL and ESC are each refused with one fixed message before anything is
  // sent. The length argument of 4 keeps the embedded NUL in the string.
  for (std::string token :
       {std::string("tok\r\nX-Injected: 1"), std::string("tok\n"), std::string("to\0k", 4),
        std::string("tok\x7f"), std::string("\x1btok")}) {
    auto result = fetch({"/v1/users/me", "GET", std::nullopt, token});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Notion token rejected: it contains control characters");
  }
  EXPECT_TRUE(server.requests().empty());
  // A tab inside the token is allowed through, unlike the other control bytes.
  ASSERT_TRUE(fetch({"/v1/users/me", "GET", std::nullopt, "tab\tinside"}).ok())
      << "a tab is a legal header byte";
}

// A path is refused unless it starts with "/v1/" and has more after it. Refused forms include
// absolute or scheme-relative addresses, '@', double slashes, backslashes, CR LF, spaces, NUL and
// DEL. Dot segments are refused too, whether plain or percent-encoded in any case. Every refusal
// starts with "Notion API path rejected: " and sends nothing.
TEST_F(NotionProxy, PathsThatCouldLeaveTheApiAreRefusedBeforeSending) {
  state.token_cache = "cached_ok";
  const std::string refused[] = {
      "",
      "v1/users",
      "/v2/users",
      "/v1",
      "https://evil.example/v1/users",
      "@evil.example/v1/users",
      "/v1/users@evil.example",
      "//evil.example/v1/users",
      "/v1//evil.example",
      "/v1/\\evil.example",
      "/v1/users\r\nHost: evil.example",
      "/v1/users me",
      std::string("/v1/users\0x", 11),
      "/v1/users\x7f",
      "/v1/../oauth/token",
      "/v1/pages/./x",
      "/v1/%2e%2E/x",
      "/v1/pages/..",
  };
  for (const std::string& path : refused) {
    auto result = fetch({path, "GET", std::nullopt, std::nullopt});
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error().rfind("Notion API path rejected: ", 0), 0u) << result.error();
  }
  EXPECT_TRUE(server.requests().empty());

  // Dots inside a segment, such as "a.b..c" or "x...y", are accepted, as is a percent-encoded
  // space. Each path reaches the server unchanged.
  const std::string accepted[] = {"/v1/blocks/ab-12/children?page_size=100",
                                  "/v1/search?query=a.b..c%20d", "/v1/pages/x...y"};
  for (const std::string& path : accepted) {
    ASSERT_TRUE(fetch({path, "GET", std::nullopt, std::nullopt}).ok()) << path;
    EXPECT_EQ(server.requests().back().target, path);
  }
}

// The error reads "Notion API error (<code> <standard phrase>[, retry after N s]): <body>". The
// server's own reason is ignored: 401 "Nope" becomes Unauthorized. A Retry-After header adds the
// retry part, and an unknown code such as 599 gets "<unknown status code>".
TEST_F(NotionProxy, ErrorStatusesCarryCodeStandardPhraseAndBody) {
  const std::string document =
      R"({"object":"error","status":401,"code":"unauthorized","message":"API token is invalid."})";
  struct Case {
    int status;
    const char* reason_sent;
    std::string body;
    std::string expected;
    // An empty retry_after means no Retry-After header is sent.
    std::string retry_after = {};
  };
  const Case cases[] = {
      {401, "Nope", document, "Notion API error (401 Unauthorized): " + document},
      {404, "Not Found", "", "Notion API error (404 Not Found): "},
      {429, "Slow down", "{}", "Notion API error (429 Too Many Requests): {}"},
      {429, "Slow down", "{}", "Notion API error (429 Too Many Requests, retry after 30 s): {}",
       "30"},
      {503, "Busy", "x", "Notion API error (503 Service Unavailable, retry after 2 s): x", "2"},
      {599, "Odd", "x", "Notion API error (599 <unknown status code>): x"},
  };
  for (const Case& c : cases) {
    handler = [&](const TestHttpServer::Request&) {
      TestHttpServer::Reply reply;
      reply.status = c.status;
      reply.reason = c.reason_sent;
      reply.headers = {{"Content-Type", "application/json"}};
      if (!c.retry_after.empty()) reply.headers.emplace_back("Retry-After", c.retry_after);
      reply.body = c.body;
      return reply;
    };
    auto result = fetch(with_token("/v1/users/me", "GET"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
}

// Answers are decoded by their declared charset, so ISO-8859-1 bytes come back as UTF-8. Without a
// charset the body is read as UTF-8, and each invalid byte becomes U+FFFD, so \xff\xfe becomes two
// of them.
TEST_F(NotionProxy, AnswersAreDecodedByTheirCharset) {
  handler = [](const TestHttpServer::Request& request) {
    TestHttpServer::Reply reply;
    if (request.target == "/v1/latin1") {
      reply.headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}};
      reply.body = "{\"name\":\"Caf\xe9 cr\xe8me\"}";
    } else {
      reply.headers = {{"Content-Type", "application/json"}};
      reply.body = "{\"name\":\"bad \xff\xfe bytes\"}";
    }
    return reply;
  };
  EXPECT_EQ(fetch(with_token("/v1/latin1", "GET")).value(), "{\"name\":\"Café crème\"}");
  const std::string repaired = fetch(with_token("/v1/broken", "GET")).value();
  EXPECT_EQ(repaired, "{\"name\":\"bad \uFFFD\uFFFD bytes\"}");
  // nlohmann's dump throws on invalid UTF-8, so a dump that does not throw proves the repaired
  // text is valid.
  EXPECT_NO_THROW((void)nlohmann::json(repaired).dump());
}

// A 302 is not followed. It is reported as an API error with an empty body, and the other server
// receives nothing.
TEST_F(NotionProxy, RedirectsAreNotFollowed) {
  TestHttpServer elsewhere([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
  handler = [&](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", elsewhere.base() + "/steal"}};
    return reply;
  };
  auto result = fetch(with_token("/v1/users/me", "GET"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Notion API error (302 Found): ");
  EXPECT_TRUE(elsewhere.requests().empty()) << "the token never leaves the API's origin";
}

// A body of exactly kNotionMaxBytes is accepted. One byte more fails with a fixed message, in both
// the normal and the unsized modes.
TEST_F(NotionProxy, AnswersPastTheBoundFailWithTheirOwnError) {
  const std::string within(tovelin_lib::kNotionMaxBytes, ' ');
  const std::string past(tovelin_lib::kNotionMaxBytes + 1, ' ');
  struct Case {
    const std::string* body;
    TestHttpServer::Mode mode;
    bool fits;
  };
  for (const Case& c : {Case{&within, TestHttpServer::Mode::normal, true},
                        Case{&past, TestHttpServer::Mode::normal, false},
                        Case{&past, TestHttpServer::Mode::unsized, false}}) {
    handler = [&](const TestHttpServer::Request&) {
      TestHttpServer::Reply reply;
      reply.body = *c.body;
      reply.mode = c.mode;
      return reply;
    };
    auto result = fetch(with_token("/v1/users/me", "GET"));
    if (c.fits) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->size(), within.size());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Notion answer larger than 32 MiB");
    }
  }
}

// Stopping the server leaves its port unanswered. The error is the client's own transport
// description, which names the host, not the API-error format.
TEST_F(NotionProxy, TransportFailuresGiveTheClientsDescription) {
  const int port = server.port();
  server.stop();
  auto result = tovelin_lib::fetch_notion(with_token("/v1/users/me", "GET"), state,
                                          "http://127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find("Notion API error"), std::string::npos);
}

// Forty sequential requests, alternating GET and POST with bodies, all reuse a single connection.
TEST_F(NotionProxy, SequentialRequestsShareOneConnection) {
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(
        fetch(with_token("/v1/pages/" + std::to_string(i), i % 2 ? "POST" : "GET", R"({"n":1})"))
            .ok());
  }
  EXPECT_EQ(server.requests().size(), 40u);
  EXPECT_EQ(server.connections(), 1);
}

// Eight threads each send 25 PATCH requests, 200 in all, through the shared fixture. Each answer
// must echo its own path, which shows answers are not mixed between threads. At most one
// connection per thread is opened.
TEST_F(NotionProxy, ConcurrentRequestsFromManyThreadsAllComplete) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string path = "/v1/pages/" + std::to_string(t) + "-" + std::to_string(i);
        auto result = fetch(with_token(path, "PATCH", R"({"archived":true})"));
        if (result.ok() && nlohmann::json::parse(*result)["path"] == path) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_LE(server.connections(), kThreads) << "connections are pooled, not one per request";
}

// A stand-in tasks database holding 150 open tasks; it honours page_size like Notion.
TEST_F(NotionProxy, PendingCountReadsOnlyTheFirstPage) {
  // The handler returns min(page_size, 150) results and always claims more pages. A count of 100
  // therefore shows that the request asks for 100 and reads only the first page.
  handler = [](const TestHttpServer::Request& request) {
    const auto query = nlohmann::json::parse(request.body);
    // When the query has no page_size, the handler falls back to 100.
    const int page = query.value("page_size", 100);
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < std::min(page, 150); ++i) results.push_back({{"id", i}});
    TestHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = nlohmann::json{
        {"object", "list"},
        {"results", results},
        {"has_more", true},
        {"next_cursor",
         "c2"}}.dump();
    return reply;
  };
  auto count = tovelin_lib::get_pending_count("secret_abc", state, server.base());
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 100);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "further pages are not fetched";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target,
            "/v1/databases/" + std::string(tovelin_lib::notion_ids::kTodosDatabaseId) + "/query");
  // The query body must match exactly: unchecked Status, page_size 100, compact JSON. Its length
  // of 76 bytes also rules out added spaces.
  EXPECT_EQ(requests[0].body,
            R"({"filter":{"property":"Status","checkbox":{"equals":false}},"page_size":100})");
  EXPECT_EQ(requests[0].body.size(), 76u);
}

// The count is the length of "results" when that is an array inside a top-level object. A missing
// or non-array "results", or a top-level value that is not an object, counts 0. Unparsable JSON
// fails with nlohmann's parse_error text, and a failing status fails with the usual API error.
TEST_F(NotionProxy, PendingCountOfOddAnswers) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::int32_t> count;  // nullopt: rejected
    std::string error_start;
  };
  const Case cases[] = {
      {200, R"({"object":"list","results":[{},{},{}]})", 3, ""},
      {200, R"({"object":"list"})", 0, ""},
      {200, R"({"results":{"a":1}})", 0, ""},
      {200, R"([{"results":[1]}])", 0, ""},
      {200, R"("results")", 0, ""},
      {200, "<html>not json</html>", std::nullopt, "[json.exception.parse_error"},
      {401, R"({"code":"unauthorized"})", std::nullopt,
       R"(Notion API error (401 Unauthorized): {"code":"unauthorized"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    handler = [&](const TestHttpServer::Request&) {
      TestHttpServer::Reply reply;
      reply.status = c.status;
      reply.body = c.body;
      return reply;
    };
    auto count = tovelin_lib::get_pending_count("secret_abc", state, server.base());
    if (c.count) {
      ASSERT_TRUE(count.ok()) << count.error();
      EXPECT_EQ(*count, *c.count);
    } else {
      ASSERT_FALSE(count.ok());
      EXPECT_EQ(count.error().rfind(c.error_start, 0), 0u) << count.error();
    }
  }
}

// With no usable token (absent, empty or blank) and an absent or empty cache, the count succeeds
// as 0 and sends nothing. fetch_notion rejects the same situation with an error. An absent token
// with a filled cache sends the cached token.
TEST_F(NotionProxy, PendingCountWithoutATokenIsZeroAndSendsNothing) {
  for (const auto& cache : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    state.token_cache = cache;
    for (const auto& token : {std::optional<std::string>{}, std::optional<std::string>{""},
                              std::optional<std::string>{"  "}}) {
      auto count = tovelin_lib::get_pending_count(token, state, server.base());
      ASSERT_TRUE(count.ok());
      EXPECT_EQ(*count, 0);
    }
  }
  EXPECT_TRUE(server.requests().empty());
  state.token_cache = "cached_ok";
  ASSERT_TRUE(tovelin_lib::get_pending_count(std::nullopt, state, server.base()).ok());
  EXPECT_EQ(*server.requests().at(0).header("Authorization"), "Bearer cached_ok");
}

}  // namespace
