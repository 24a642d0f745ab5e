#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tovelin_lib {

// The one piece of native state shared between threads. The lock is held for one
// read-or-fill or one clear, never across anything that can block.
struct AppState {
  std::mutex token_mutex;
  std::optional<std::string> token_cache;

  // A copy of the cached token, or nullopt when the cache is empty.
  std::optional<std::string> cached_token() {
    std::lock_guard lock(token_mutex);
    return token_cache;
  }
};

}  // namespace tovelin_lib
