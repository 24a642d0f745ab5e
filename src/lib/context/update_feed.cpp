#include "lib/context/update_feed.hpp"

namespace tovelin_lib {

nlohmann::json update_feed_settings() {
  return {
      {"endpoints", {"https://github.com/tovelin/tovelin/releases/latest/download/latest.json"}},
      {"pubkey", ""},
  };
}

}  // namespace tovelin_lib
