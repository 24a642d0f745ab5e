// The collector's cost per sample against the number of open windows, in a process of its own.
// What a whole sample costs the program (the page channel, the page's work on the answer) is
// bench/survey_sample.py's. Run it under an X server with a window manager:
//   scripts/with-x build/bench/bench_surfaces [samples]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "desktop_surfaces/x11_collector.hpp"
#include "integration/surface_x11.hpp"

namespace ds = tovelin_lib::desktop_surfaces;
using tovelin::testing::XClient;

namespace {

// CPU seconds this process has used: the samples run on this thread alone.
double own_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The X server's pid, from the peer of a connection to it.
int server_pid() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool known =
      xcb_connection_has_error(connection) == 0 &&
      getsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  xcb_disconnect(connection);
  return known ? peer.pid : 0;
}

// CPU seconds a process has used (user and system, in clock ticks): 0 when it cannot be read.
double process_cpu_s(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  // Fields after the command's closing parenthesis start at the third; utime and stime are
  // the 14th and 15th.
  const char* rest = line.c_str() + line.rfind(')') + 2;
  unsigned long long ticks[2] = {0, 0};
  for (int field = 3; field <= 15 && *rest != '\0'; ++field) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(rest, &end, 10);
    if (field >= 14) ticks[field - 14] = value;
    rest = end == rest ? std::strchr(rest, ' ') : end;
    if (rest == nullptr) return 0;
    while (*rest == ' ') ++rest;
  }
  return double(ticks[0] + ticks[1]) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  XClient x;
  if (!x.ok()) {
    std::fprintf(stderr, "no X display; run under scripts/with-x\n");
    return 1;
  }

  // The floor under every sample on this machine: opening a connection, and one round trip.
  auto median_of = [&](auto&& body) {
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
      const auto start = std::chrono::steady_clock::now();
      body();
      times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  const double connect_us = median_of([] { xcb_disconnect(xcb_connect(nullptr, nullptr)); });
  const double round_trip_us = median_of([&] { x.sync(); });
  std::printf("connect+disconnect %.1f us, one round trip %.1f us (medians of %d)\n", connect_us,
              round_trip_us, samples);

  const int server = server_pid();
  std::printf("%8s %8s %9s %9s %6s %12s %12s %12s %12s %10s %10s\n", "windows", "listed",
              "reported", "requests", "waits", "median_us", "mean_us", "us/window", "us/request",
              "cpu_us", "server_us");
  std::vector<xcb_window_t> opened;
  for (int target : {0, 10, 20, 40, 100}) {
    while (static_cast<int>(opened.size()) < target) {
      const int i = static_cast<int>(opened.size());
      XClient::Options options;
      options.wm_name = "Bench window " + std::to_string(i);
      options.x = static_cast<std::int16_t>(20 + (i % 8) * 200);
      options.y = static_cast<std::int16_t>(20 + (i / 8 % 6) * 150);
      options.width = 300;
      options.height = 200;
      opened.push_back(x.open(options));
    }

    ds::linux::SampleCost cost;
    std::size_t reported = 0;
    for (int i = 0; i < 20; ++i) (void)ds::linux::collect_x11(1, cost);  // warm-up
    std::vector<double> times;
    times.reserve(samples);
    const double cpu_before = own_cpu_s();
    const double server_before = process_cpu_s(server);
    for (int i = 0; i < samples; ++i) {
      cost = {};
      const auto start = std::chrono::steady_clock::now();
      auto result = ds::linux::collect_x11(1, cost);
      const auto end = std::chrono::steady_clock::now();
      if (!result) {
        std::fprintf(stderr, "sample failed: %s\n", result.error().c_str());
        return 1;
      }
      reported = result->size();
      times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    const double cpu_us = (own_cpu_s() - cpu_before) / samples * 1e6;
    const double server_us = (process_cpu_s(server) - server_before) / samples * 1e6;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    double mean = 0;
    for (double t : times) mean += t;
    mean /= static_cast<double>(times.size());
    const std::size_t listed = x.stacking().size();
    std::printf("%8d %8zu %9zu %9u %6u %12.1f %12.1f %12s %12.2f %10.1f %10.1f\n", target, listed,
                reported, cost.requests, cost.waits, median, mean,
                target > 0 ? std::to_string(median / target).substr(0, 6).c_str() : "-",
                median / cost.requests, cpu_us, server_us);
  }
  std::printf(
      "each sample: 1 connection and 3 round trips or more: 13 atoms; 3 root properties; "
      "attributes, state, type, desktop, geometry, position, title and the two frame extents "
      "of each listed window from the bottom, a chunk at a time, until the kept ones are "
      "found\n"
      "cpu_us: this process's CPU per sample; server_us: the X server's (clock ticks, coarse)\n");
  return 0;
}
