#include "lib/context/update_feed.hpp"

namespace tovelin_lib {

// The public half of the release-signing key (minisign key id 922442F2BB228464), as the base64
// of its public-key file. Packages signed with any other key are refused.
nlohmann::json update_feed_settings() {
  return {
      {"endpoints", {"https://github.com/tovelin/tovelin/releases/latest/download/latest.json"}},
      {"pubkey",
       "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTIyNDQyRjJCQjIyODQ2NApSV1JraENLNzhrSWt"
       "rZzQ4TGZJbzdLbXJvSnB1SnNJcGV5VWNCeDRHblVxSjYwYlptUnEyME16cAo="},
  };
}

}  // namespace tovelin_lib
