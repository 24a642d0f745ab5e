// A small HTTP/1.1 server on 127.0.0.1 for the task-service tests and benchmark. It keeps
// each request's head exactly as received (header order included), counts TCP connections,
// keeps connections alive, and can misbehave on purpose (never answer, cut the body short).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovelin::testing {

// Each accepted connection is served in a loop by a worker thread. The worker reads a request,
// records it under mutex_, calls the handler, and writes the reply; stop() wakes and joins every
// thread.
class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    int connection = 0;  // 1 for the first TCP connection accepted, and so on

    // Compares names case-insensitively, as HTTP header names are. Returns the first match in
    // received order, or nullptr when no header has that name.
    const std::string* header(std::string_view name) const {
      for (const auto& [key, value] : headers) {
        // Checking the size first keeps std::equal from reading past the end of name.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
          return &value;
        }
      }
      return nullptr;
    }
  };

  enum class Mode {
    normal,
    never_answer,  // read the request, then send nothing until the server stops
    cut_body,      // send the head and part of the body, then close
    unsized,       // send the body without a Content-Length, ended by closing
  };

  // serve adds Content-Length, or Connection: close in unsized mode, so handlers list only their
  // other headers.
  struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::normal;
  };

  using Handler = std::function<Reply(const Request&)>;

  // Binds port 0 on loopback and reads the kernel's choice back with getsockname. A failed bind or
  // listen aborts the process. The accept thread starts last, once listener_ and port_ are set.
  explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 128) != 0) {
      std::abort();
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestHttpServer() { stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

  // Returns a copy taken under the lock, so callers can inspect it while workers keep appending.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The first call does the shutdown work in order. It shuts every open connection so blocked recv
  // calls return, wakes never_answer and idle workers, and shuts the listener so accept4 fails. It
  // joins the acceptor before taking workers_, so no worker can be added after the swap.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      // stopping_ makes later calls, such as the destructor after an explicit stop, return at
      // once.
      if (stopping_) return;
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    work_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
  }

 private:
  // Connections are handed to idle workers; a new worker starts only when none is idle, so
  // the cost of a new connection is the TCP handshake, not a thread start.
  void accept_loop() {
    for (;;) {
      // accept4 fails once stop() has shut the listener, and that failure ends this thread.
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex_);
      // Checked under the lock, so a connection accepted while stop() runs is closed rather than
      // queued after workers were told to finish.
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.insert(fd);
      accepted_.emplace_back(fd, ++connections_);
      // Each waiting connection needs its own worker: a keep-alive connection holds one.
      if (idle_ >= accepted_.size()) {
        work_.notify_one();
      } else {
        workers_.emplace_back([this] { work(); });
      }
    }
  }

  // A worker counts itself idle only while waiting, which accept_loop reads to decide whether to
  // start a thread. It returns only when stopping with an empty queue, so queued connections are
  // still served; stop() has already shut them, so they end quickly.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [this] { return stopping_ || !accepted_.empty(); });
      --idle_;
      if (accepted_.empty()) return;
      const auto [fd, number] = accepted_.front();
      accepted_.pop_front();
      // The lock is dropped while serving so a slow or kept-alive connection never blocks other
      // workers or the acceptor.
      lock.unlock();
      serve(fd, number);
      lock.lock();
    }
  }

  // Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed
  // peer into an error return instead of SIGPIPE.
  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // One request from the connection, or nothing when it closed.
  static std::optional<Request> read_request(int fd, std::string& pending) {
    // pending carries bytes read past one request into the next call, so back-to-back requests on
    // a kept connection are not lost.
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      char buffer[8192];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    std::string_view head(pending.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The target lies between the first and last space. For "GET /feed HTTP/1.1", first is 3 and
    // second is 9, giving substr(4, 5), which is /feed.
    const std::size_t first = line.find(' ');
    const std::size_t second = line.rfind(' ');
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    std::size_t content_length = 0;
    // Header lines follow the request line. Lines without a colon are skipped, and leading spaces
    // of a value are dropped while trailing ones are kept.
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // Without a Content-Length header the body is taken as empty.
    if (const std::string* length = request.header("Content-Length")) {
      content_length = std::stoul(*length);
    }
    // The +4 drops the blank line that ends the head.
    pending.erase(0, head_end + 4);
    while (pending.size() < content_length) {
      char buffer[8192];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    request.body = pending.substr(0, content_length);
    // Bytes after this body stay in pending for the next request on the connection.
    pending.erase(0, content_length);
    return request;
  }

  void serve(int fd, int number) {
    std::string pending;
    while (auto request = read_request(fd, pending)) {
      request->connection = number;
      {
        std::lock_guard lock(mutex_);
        // Each request is recorded before the handler runs, so even a request that is never
        // answered shows up in requests().
        requests_.push_back(*request);
      }
      const Reply reply = handler_(*request);
      if (reply.mode == Mode::never_answer) {
        std::unique_lock lock(mutex_);
        // Holds the connection open without replying until stop() sets stopping_, then leaves the
        // loop and closes it.
        stopped_.wait(lock, [this] { return stopping_; });
        break;
      }
      // cut_body announces 100 bytes more than it sends and then closes; for example, a 10-byte
      // body is declared as 110.
      const std::size_t declared =
          reply.mode == Mode::cut_body ? reply.body.size() + 100 : reply.body.size();
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
      for (const auto& [key, value] : reply.headers) head += key + ": " + value + "\r\n";
      // unsized omits Content-Length and sends Connection: close, so closing the connection is
      // what ends the body.
      if (reply.mode == Mode::unsized) {
        head += "Connection: close\r\n\r\n";
      } else {
        head += "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
      }
      // Only normal mode keeps the connection for another request; a failed send or any other mode
      // ends it.
      if (!send_all(fd, head + reply.body) || reply.mode != Mode::normal) break;
    }
    // The descriptor leaves open_ under the lock before it is closed, so stop() never shuts a
    // number that may already belong to another socket.
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::condition_variable work_;
  std::deque<std::pair<int, int>> accepted_;  // fd and connection number, not yet served
  // The number of workers waiting on work_, compared with the queue length in accept_loop.
  std::size_t idle_ = 0;
  bool stopping_ = false;
  // Descriptors that are queued or being served; stop() shuts them down to unblock their recv
  // calls.
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::vector<Request> requests_;
};

// Sets or unsets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // first set. For example, unset X, then set X=a, then X=b restores a and then unsets X.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // nullopt unsets the variable. The current value, or its absence, is saved first for the
  // destructor.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // Loopback tests must never go through a proxy of the machine they run on.
  void clear_proxies() {
    // Clears both lowercase and uppercase spellings, and no_proxy too, so none of the machine's
    // proxy settings or exclusions reach the tests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      set(name, std::nullopt);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tovelin::testing
