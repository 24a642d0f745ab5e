// The pages compiled into the program: a sorted table of brotli streams, decompressed on
// every request (nothing cached, nothing read from disk).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.hpp"
#include "support/stored_asset.hpp"

namespace tovelin_lib {

class AssetCatalogue : public tovelin::platform::AssetProvider {
 public:
  // Entries must be sorted by key.
  explicit AssetCatalogue(std::span<const tovelin_generated::StoredAsset> entries)
      : entries_(entries) {}
  // The catalogue the build embedded.
  static AssetCatalogue embedded();

  // The plain bytes of a file; a key without a leading "/" gets one. A damaged stream is
  // answered like a missing key.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  // The script hashes a page's policy could use: every script's, plus the page's inline
  // scripts (the pages have none).
  std::vector<std::string_view> script_hashes(std::string_view page_key) const;
  std::span<const tovelin_generated::StoredAsset> entries() const { return entries_; }

 private:
  const tovelin_generated::StoredAsset* find(std::string_view key) const;
  std::span<const tovelin_generated::StoredAsset> entries_;
};

// Decodes one brotli stream through 4,096-byte buffers; nullopt when damaged or incomplete.
std::optional<std::vector<std::uint8_t>> decompress_stream(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::size_t capacity_hint);

}  // namespace tovelin_lib
