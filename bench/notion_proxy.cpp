// Requests per second through fetch_notion (the shared client, connections reused) against
// the same requests made with a fresh curl handle and TCP connection each, in one run,
// both against a local stand-in server. Usage: bench_notion_proxy [requests] [threads]
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/tasks/notion.hpp"
#include "unit/http_test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tovelin::testing::TestHttpServer;

// Curl's write callback: each chunk of the answer is appended to the std::string given as
// CURLOPT_WRITEDATA, and the full byte count is returned, since any other count makes curl stop
// the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// What a client without a shared pool does: a new handle, connection and head each time.
bool fresh_request(const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  // The header list must stay alive until curl_easy_perform returns, which is why it is freed only
  // after the transfer.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer secret_bench");
  headers = curl_slist_append(headers, "Notion-Version: 2022-06-28");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops curl from using signals for its timeouts, which matters once requests run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Setting POSTFIELDS makes the request a POST; curl reads the body from the caller's buffer
  // without copying it, so `body` must outlive the perform call.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  long status = 0;
  // A request counts only if the transfer finished, the status could be read and was 200, and some
  // answer bytes arrived; when perform fails, the later checks are skipped.
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                  status == 200 && !answer.empty();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

// Rate from a count and a duration, e.g. 3000 requests in 0.5 s gives 6000 req/s.
double per_second(int requests, Clock::duration elapsed) {
  return requests / std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  // Removes proxy settings from the environment, so curl connects straight to the local server
  // instead of going through a proxy.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

  // A typical small Notion answer (about 2 KiB).
  std::string page = R"({"object":"list","results":[)";
  // Eight page objects, a comma before every one but the first; the index is appended to the id
  // and the task name, so the pages differ.
  for (int i = 0; i < 8; ++i) {
    page += std::string(i ? "," : "") +
            R"({"object":"page","id":"8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a6)" + std::to_string(i) +
            R"(","properties":{"Name":{"title":[{"plain_text":"Task number )" + std::to_string(i) +
            R"("}]},"Status":{"checkbox":false},"Priority":{"select":{"name":"Medium"}}}})";
  }
  page += R"(],"has_more":false,"next_cursor":null})";
  // The server gives every request the same JSON page, whatever its path or body.
  TestHttpServer server([&](const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = page;
    return reply;
  });

  tovelin_lib::AppState state;
  const std::string path = "/v1/databases/8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a64/query";
  const std::string body = std::string(tovelin_lib::kOpenTaskQuery);
  const tovelin_lib::NotionRequest request{path, "POST", body, "secret_bench"};
  // Every call goes through fetch_notion with the same `state`, the same request and the server's
  // base URL; success is the result's ok().
  auto shared_call = [&] { return tovelin_lib::fetch_notion(request, state, server.base()).ok(); };

  // These calls come before any timing or connection count, so the first phase measures reuse of
  // connections that are already open.
  for (int i = 0; i < 50; ++i) shared_call();  // creates the client, warms the pool
  int failures = 0;

  // Each phase reads the server's connection counter before and after, and the difference is the
  // TCP connections that phase opened.
  int connections = server.connections();
  auto start = Clock::now();
  for (int i = 0; i < requests; ++i) failures += !shared_call();
  const double shared_rate = per_second(requests, Clock::now() - start);
  const int shared_connections = server.connections() - connections;

  connections = server.connections();
  start = Clock::now();
  // A new handle per request, so this phase is expected to open about one connection per request.
  for (int i = 0; i < requests; ++i) failures += !fresh_request(server.base() + path, body);
  const double fresh_rate = per_second(requests, Clock::now() - start);
  const int fresh_connections = server.connections() - connections;

  connections = server.connections();
  // Atomic because every worker thread adds its failures to it at the same time.
  std::atomic<int> concurrent_failures{0};
  std::vector<std::thread> workers;
  start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // Integer division drops the remainder: 100 requests over 8 threads gives 12 calls each, 96
      // in all.
      for (int i = 0; i < requests / threads; ++i) concurrent_failures += !shared_call();
    });
  }
  for (auto& worker : workers) worker.join();
  // The count the threads actually made, 96 in the example above, so the rate is not computed from
  // the requested 100.
  const int concurrent_requests = requests / threads * threads;
  const double concurrent_rate = per_second(concurrent_requests, Clock::now() - start);
  const int concurrent_connections = server.connections() - connections;
  failures += concurrent_failures.load();

  std::printf("notion proxy, %d requests of %zu-byte answers against 127.0.0.1 (plain HTTP)\n",
              requests, page.size());
  std::printf("  fetch_notion, shared client:       %9.0f req/s  (%d new TCP connections)\n",
              shared_rate, shared_connections);
  std::printf("  fresh curl handle per request:     %9.0f req/s  (%d new TCP connections)\n",
              fresh_rate, fresh_connections);
  std::printf("  ratio shared / fresh:              %9.2f x\n", shared_rate / fresh_rate);
  std::printf("  fetch_notion, %2d threads at once:  %9.0f req/s  (%d new TCP connections)\n",
              threads, concurrent_rate, concurrent_connections);
  if (failures > 0) std::printf("  FAILED requests: %d\n", failures);
  // The exit status is 1 when any request in any of the three phases failed.
  return failures > 0 ? 1 : 0;
}
