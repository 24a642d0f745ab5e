// The survey's cost per sample against the number of open windows. Run it under an X server
// with a window manager: scripts/with-x build/bench/bench_surfaces [samples]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_surfaces/x11_collector.hpp"
#include "integration/surface_x11.hpp"

namespace ds = tovelin_lib::desktop_surfaces;
using tovelin::testing::XClient;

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

  std::printf("%8s %8s %9s %9s %6s %12s %12s %12s %12s\n", "windows", "listed", "reported",
              "requests", "waits", "median_us", "mean_us", "us/window", "us/request");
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
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    double mean = 0;
    for (double t : times) mean += t;
    mean /= static_cast<double>(times.size());
    const std::size_t listed = x.stacking().size();
    std::printf("%8d %8zu %9zu %9u %6u %12.1f %12.1f %12s %12.2f\n", target, listed, reported,
                cost.requests, cost.waits, median, mean,
                target > 0 ? std::to_string(median / target).substr(0, 6).c_str() : "-",
                median / cost.requests);
  }
  std::printf(
      "each sample: 1 connection and 3 round trips or more: 13 atoms; 3 root properties; "
      "attributes, state, type, desktop, geometry, position, title and the two frame extents "
      "of each listed window from the bottom, a chunk at a time, until the kept ones are "
      "found\n");
  return 0;
}
