// Where the self-update plugin finds releases and the key their signatures must verify with.
#pragma once

#include <nlohmann/json.hpp>

namespace tovelin_lib {

// {"endpoints": [address of latest.json], "pubkey": base64 of the public-key file}
nlohmann::json update_feed_settings();

}  // namespace tovelin_lib
