// Sealing the Notion token for a key that cannot be reached just now. The token key lives in
// the secret service; a run without the service must neither make a second key nor store the
// token in the clear. From the key comes an X25519 key pair whose public half stands beside
// page storage: a run without the service seals to it, and only a run that reaches the key
// can open what it sealed (and then seals it again under the key itself).
#pragma once

#include <string>

#include "support/result.hpp"

namespace tovelin_lib::secrets {

// The prefix of a token sealed to the public half.
inline constexpr const char* kSealedForKeyPrefix = "tovelin-protected:x25519:";

// The public half (base64, 32 bytes) of the pair that comes from `key_base64`.
tovelin::Result<std::string> sealing_public_key(const std::string& key_base64);

// `clear` sealed to `public_base64`: the prefix + base64(ephemeral public | iv | ciphertext | tag).
tovelin::Result<std::string> seal_for_key(const std::string& public_base64,
                                          const std::string& clear);

// The clear token from a text `seal_for_key` made with the public half of `key_base64`.
tovelin::Result<std::string> open_sealed(const std::string& key_base64, const std::string& sealed);

}  // namespace tovelin_lib::secrets
