// The shared HTTP client: one instance, charset decoding, status texts, and the
// environment's proxy (a real tinyproxy on a loopback port).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "http_test_server.hpp"
#include "lib/tasks/http_text.hpp"
#include "lib/tasks/kanban.hpp"
#include "lib/tasks/notion.hpp"
#include "platform/http_client.hpp"
#include "support/scratch_folder.hpp"

// Handed to posix_spawn so the spawned tinyproxy inherits this process's environment.
extern char** environ;

namespace {

using tovelin::testing::ScopedEnv;
using tovelin::testing::TestHttpServer;
namespace http = tovelin_lib::http_client;

TEST(HttpClient, IsOneInstanceEvenWhenFirstUsesRace) {
  // Eight threads ask for the shared client at the same moment, and each stores the address it
  // received; all must equal the first.
  std::vector<const http::Client*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &http::CLIENT.get(); });
  }
  for (auto& thread : threads) thread.join();
  for (const http::Client* client : seen) EXPECT_EQ(client, seen[0]);
}

TEST(HttpText, DecodesByCharset) {
  struct Case {
    const char* content_type;
    std::string bytes;
    std::string text;
  };
  // The rows cover several cases. A missing charset keeps the bytes as UTF-8, and invalid bytes
  // become U+FFFD. A cut multi-byte sequence gives one U+FFFD per leftover byte. Latin-1 and
  // windows-1252 are converted to UTF-8, quoted and mixed-case parameters are accepted, an odd
  // byte of UTF-16LE is replaced, and an unknown charset falls back with replacements.
  const Case cases[] = {
      {"", "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"application/json", "plain", "plain"},
      {"application/json; charset=utf-8",
       "a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"application/json; charset=UTF-8", "cut \xE2\x82", "cut \uFFFD\uFFFD"},
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain;charset=\"latin1\"", "\xE0 la", "\xC3\xA0 la"},
      {"text/plain; format=flowed; Charset=windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
      {"text/plain; charset=UTF-16LE", std::string("h\0i\0", 4), "hi"},
      {"text/plain; charset=UTF-16LE", std::string("h\0i", 3), "h\uFFFD"},
      {"text/plain; charset=us-ascii",
       "a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"text/plain; charset=no-such-charset", "ok\xFF", "ok\uFFFD"},
      {"", std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::decode_body(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

TEST(HttpText, RandomBytesAlwaysGiveValidUtf8) {
  // The fixed seed makes the 300 rounds of random bodies (0 to 199 bytes each, from random() %
  // 200) the same on every run.
  std::mt19937 random(7);
  const char* charsets[] = {"",
                            "; charset=utf-8",
                            "; charset=shift_jis",
                            "; charset=utf-16",
                            "; charset=iso-2022-jp",
                            "; charset=gb18030",
                            "; charset=koi8-r"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    for (const char* charset : charsets) {
      const std::string text = http::decode_body(bytes, std::string("text/plain") + charset);
      // g_utf8_validate_len rejects embedded NUL bytes, so a text holding a NUL passes on that
      // ground instead. The JSON dump then checks the rest, since nlohmann throws on invalid
      // UTF-8.
      ASSERT_TRUE(g_utf8_validate_len(text.data(), text.size(), nullptr) ||
                  text.find('\0') != std::string::npos)
          << charset;
      EXPECT_NO_THROW((void)nlohmann::json(text).dump());
    }
  }
}

TEST(HttpText, StatusTexts) {
  // 299 lies in the success range but has no name, so its text is the number followed by <unknown
  // status code>.
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {409, "409 Conflict"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
}

// Tries each PATH entry and then /usr/sbin, /usr/bin and /sbin, returning the first executable
// match. Empty entries are skipped by the end > start check; for example, PATH=/a::/b tries /a,
// /b, then the three appended folders.
std::optional<std::string> find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin";
  std::size_t start = 0;
  // Using <= lets the loop reach an empty last entry and then stop once start passes the end.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Binds port 0 on loopback so the kernel picks a free port, reads that port back, and closes the
// socket. The caller gets a port number that nothing is listening on.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True only when a connect to that loopback port succeeds, meaning something is listening there.
bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Debian's tinyproxy in the foreground on a free loopback port, with a generated config.
class Tinyproxy {
 public:
  // Writes a config that binds to loopback on the chosen port and logs into the scratch folder.
  // Tinyproxy runs with -d so it stays a child that can be waited on, and its stdout and stderr go
  // to /dev/null.
  explicit Tinyproxy(const std::string& binary) {
    port_ = free_loopback_port();
    const std::string config = dir_ + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                          << "MaxClients 20\nAllow 127.0.0.1\nLogLevel Error\n"
                          << "LogFile \"" << dir_ << "/tinyproxy.log\"\n";
    std::vector<std::string> args = {binary, "-d", "-c", config};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // If the spawn fails, pid_ is set to -1, so the wait loop is skipped and running() reports
    // false.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Polls up to 100 times at 50ms, about five seconds in all, until the proxy accepts
    // connections. The test checks running() afterwards and fails if it never does.
    for (int i = 0; i < 100 && pid_ > 0 && !accepts_connections(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Tinyproxy() {
    // SIGTERM is followed by waitpid, which reaps the child so it does not stay behind as a
    // zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && accepts_connections(port_); }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Outlives tinyproxy, which is stopped before the folder goes.
  tovelin::testing::ScratchFolder scratch_{"tinyproxy"};
  // Members are built in declaration order, so this must stay below scratch_ to read a folder that
  // already exists.
  std::string dir_ = scratch_.path().string();
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(HttpClient, UsesTheEnvironmentsProxy) {
  const auto binary = find_program("tinyproxy");
  if (!binary) GTEST_SKIP() << "tinyproxy is not installed (apt-get install tinyproxy)";
  Tinyproxy proxy(*binary);
  ASSERT_TRUE(proxy.running()) << "tinyproxy did not start";

  // The handler echoes the Via header, which a proxy adds on the way through, or "direct" when the
  // request arrived without one.
  TestHttpServer server([](const TestHttpServer::Request& request) {
    TestHttpServer::Reply reply;
    const std::string* via = request.header("Via");
    reply.body = via ? *via : "direct";
    return reply;
  });
  tovelin_lib::AppState state;
  const tovelin_lib::NotionRequest request{"/v1/users/me", "GET", std::nullopt, "secret_abc"};

  ScopedEnv env;
  // With every proxy variable cleared, both fetchers must reach the loopback server directly.
  env.clear_proxies();
  EXPECT_EQ(tovelin_lib::fetch_notion(request, state, server.base()).value(), "direct");
  EXPECT_EQ(tovelin_lib::fetch_kanban(server.base() + "/feed").value(), "direct");

  // Only http_proxy is set because the test server speaks plain http.
  env.set("http_proxy", proxy.address());
  auto notion = tovelin_lib::fetch_notion(request, state, server.base());
  ASSERT_TRUE(notion.ok()) << notion.error();
  EXPECT_NE(notion->find("tinyproxy"), std::string::npos) << *notion;
  auto kanban = tovelin_lib::fetch_kanban(server.base() + "/feed");
  ASSERT_TRUE(kanban.ok()) << kanban.error();
  EXPECT_NE(kanban->find("tinyproxy"), std::string::npos) << *kanban;
  const auto requests = server.requests();
  // Two direct and two proxied requests reach the server. Index 2 is the first proxied one, so its
  // Authorization header shows the token crossed the proxy unchanged.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(*requests[2].header("Authorization"), "Bearer secret_abc") << "passed through intact";

  // no_proxy naming the loopback address sends the request direct again, even though http_proxy is
  // still set.
  env.set("no_proxy", "127.0.0.1");
  EXPECT_EQ(tovelin_lib::fetch_notion(request, state, server.base()).value(), "direct");
}

TEST(HttpClient, ProxyFailureIsReported) {
  TestHttpServer server([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
  ScopedEnv env;
  env.clear_proxies();
  // http_proxy points at a free port with nothing listening. The fetch must fail with a non-empty
  // message and must never reach the server.
  env.set("http_proxy", "http://127.0.0.1:" + std::to_string(free_loopback_port()));
  tovelin_lib::AppState state;
  auto result = tovelin_lib::fetch_notion({"/v1/users/me", "GET", std::nullopt, "secret_abc"},
                                          state, server.base());
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
