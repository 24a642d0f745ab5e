// The updater's GET against a loopback server: what it sends, the size limit, error statuses,
// the redirect rule and when progress is reported.
#include "platform/plugins/http_fetch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http_test_server.hpp"
#include "lib/tasks/kanban.hpp"

namespace {

using tovelin::platform::plugins::FetchOptions;
using tovelin::platform::plugins::http_get;
using tovelin::testing::TestHttpServer;

// The body is size copies of 'p' sent in the given mode, so body length and framing can vary
// independently.
TestHttpServer::Reply body_of(std::size_t size, TestHttpServer::Mode mode) {
  TestHttpServer::Reply reply;
  reply.body = std::string(size, 'p');
  reply.mode = mode;
  return reply;
}

// Records what http_get reports: how many times on_start ran, the length it announced, and the sum
// of the chunk sizes.
struct Progress {
  int starts = 0;
  std::optional<std::uint64_t> announced;
  std::size_t chunks = 0;

  // The callbacks capture this, so the Progress must outlive the http_get call that uses these
  // options.
  FetchOptions options(std::size_t max_bytes) {
    FetchOptions options;
    options.max_bytes = max_bytes;
    options.on_start = [this](std::optional<std::uint64_t> length) {
      ++starts;
      announced = length;
    };
    options.on_chunk = [this](std::size_t bytes) { chunks += bytes; };
    return options;
  }
};

TEST(UpdaterFetch, SendsOneGetAndReportsProgressOfTheBody) {
  TestHttpServer server(
      [](const TestHttpServer::Request&) { return body_of(5000, TestHttpServer::Mode::normal); });
  Progress progress;
  auto body = http_get(server.base() + "/package", progress.options(10000));
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body->size(), 5000u);
  EXPECT_EQ(progress.starts, 1);
  // A reply with a Content-Length announces that length (5000) to on_start, and the chunk sizes
  // must add up to exactly the body.
  EXPECT_EQ(progress.announced, std::optional<std::uint64_t>(5000));
  EXPECT_EQ(progress.chunks, 5000u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  ASSERT_NE(requests[0].header("User-Agent"), nullptr);
  EXPECT_EQ(*requests[0].header("User-Agent"), "Tovelin-updater");
}

TEST(UpdaterFetch, BodiesOverTheLimitAreRefused) {
  struct Case {
    std::size_t size;
    TestHttpServer::Mode mode;
    bool refused;
  };
  // 4096 is the limit. One byte more is refused both when the size is declared and when the body
  // ends only by closing, so the check applies to the bytes read, not just a declared length.
  const Case cases[] = {
      {4097, TestHttpServer::Mode::normal, true},
      {4097, TestHttpServer::Mode::unsized, true},
      {4096, TestHttpServer::Mode::normal, false},
      {4096, TestHttpServer::Mode::unsized, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Captures c by reference; a new server is built for each case and stopped at the end of its
    // iteration.
    TestHttpServer server([&](const TestHttpServer::Request&) { return body_of(c.size, c.mode); });
    const std::string url = server.base() + "/feed";
    Progress progress;
    auto body = http_get(url, progress.options(4096));
    if (c.refused) {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error(), "the download from " + url + " is larger than 4096 bytes");
    } else {
      ASSERT_TRUE(body.ok()) << body.error();
      EXPECT_EQ(body->size(), c.size);
    }
  }
}

TEST(UpdaterFetch, ErrorStatusesFailWithoutProgress) {
  TestHttpServer server([](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply = body_of(100, TestHttpServer::Mode::normal);
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
  });
  const std::string url = server.base() + "/latest.json";
  Progress progress;
  auto body = http_get(url, progress.options(4096));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), url + " answered HTTP 404");
  // A 404 fails before any progress is reported. on_start never runs and no chunk is counted,
  // although the reply carries a 100-byte body.
  EXPECT_EQ(progress.starts, 0);
  EXPECT_EQ(progress.chunks, 0u);
}

// Redirects are followed to https only: a plain-http hop is refused even on this machine.
TEST(UpdaterFetch, RedirectsLeadOnlyToHttps) {
  TestHttpServer target(
      [](const TestHttpServer::Request&) { return body_of(10, TestHttpServer::Mode::normal); });
  TestHttpServer hop([&](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    // The hop redirects to a plain-http URL on this same machine. The result must be a failed
    // request, and the target must never receive anything.
    reply.headers = {{"Location", target.base() + "/package"}};
    return reply;
  });
  const std::string url = hop.base() + "/package";
  auto body = http_get(url, FetchOptions{});
  ASSERT_FALSE(body.ok());
  // rfind at position 0 tests that the error begins with this prefix; the transport's own message
  // follows it.
  EXPECT_EQ(body.error().rfind("the request to " + url + " failed: ", 0), 0u) << body.error();
  EXPECT_TRUE(target.requests().empty());
}

TEST(UpdaterFetch, AnUnreachableServerIsAFailedRequest) {
  int port = 0;
  {
    TestHttpServer gone(
        [](const TestHttpServer::Request&) { return body_of(1, TestHttpServer::Mode::normal); });
    // The server is destroyed at the end of this block, so its port is known but closed when the
    // fetch runs.
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
  auto body = http_get(url, FetchOptions{});
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().rfind("the request to " + url + " failed: ", 0), 0u) << body.error();
}

// The updater and the task services share one client, so one kept connection serves both.
TEST(UpdaterFetch, SharesTheProcesssConnections) {
  TestHttpServer server(
      [](const TestHttpServer::Request&) { return body_of(2, TestHttpServer::Mode::normal); });
  ASSERT_TRUE(http_get(server.base() + "/latest.json", FetchOptions{}).ok());
  ASSERT_TRUE(tovelin_lib::fetch_kanban(server.base() + "/feed").ok());
  ASSERT_TRUE(http_get(server.base() + "/package", FetchOptions{}).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Connection numbers count accepted TCP connections, so equal numbers mean both later requests
  // reused the first request's connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

}  // namespace
