// Makes thread creation fail for real, the way a process at its limits meets it: the address
// space is capped just above what is mapped now, too little for one more thread stack, so
// pthread_create fails with EAGAIN and std::thread throws. Use only in a death-test child,
// which has no other threads; the limit is lifted again when the object goes.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>

namespace tovelin::testing {

class NoNewThreads {
 public:
  NoNewThreads() {
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    // Below any default thread stack (at least 2 MiB on x86_64), enough for small allocations.
    std::size_t room = 1024 * 1024;
    if (stack.rlim_cur != RLIM_INFINITY) room = std::min<std::size_t>(room, stack.rlim_cur / 2);
    rlimit capped = saved_;
    capped.rlim_cur = mapped_bytes() + room;
    active_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~NoNewThreads() { lift(); }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  bool active() const { return active_; }
  void lift() {
    if (active_) ::setrlimit(RLIMIT_AS, &saved_);
    active_ = false;
  }

 private:
  static std::size_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "VmSize:") {
        std::size_t kib = 0;
        status >> kib;
        return kib * 1024;
      }
      std::getline(status, key);
    }
    return 0;
  }

  rlimit saved_{};
  bool active_ = false;
};

}  // namespace tovelin::testing
