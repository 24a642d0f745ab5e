// Minisign-format Ed25519 signatures: the public-key file, the signature file, and checking
// a package against both (key id, the signature over the package or its BLAKE2b-512 hash,
// and the global signature over the trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Strict base64 (standard alphabet, padding required); surrounding white space is ignored.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// Key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Accepts the public-key file's text or the base64 of that text (how the settings hold it).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The trusted comment of a verified signature.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const std::uint8_t> data);

}  // namespace tovelin::platform::plugins
