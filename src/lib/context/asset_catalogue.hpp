// The pages compiled into the program: a sorted table of brotli streams. Each file is
// decompressed at its first request and its plain bytes are kept for every later one (the
// pages reload after a web-process end, and all five share their common scripts); nothing is
// read from disk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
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
  // Entries must be sorted by key. Copies share the kept bytes.
  explicit AssetCatalogue(std::span<const tovelin_generated::StoredAsset> entries);
  // The catalogue the build embedded.
  static AssetCatalogue embedded();

  // The plain bytes of a file, the same buffer for every request; a key without a leading "/"
  // gets one. A damaged stream is answered like a missing key. Safe from any thread.
  tovelin::platform::PlainBytes get(std::string_view key) const override;
  std::span<const tovelin_generated::StoredAsset> entries() const { return entries_; }

 private:
  struct Kept {
    std::once_flag decoded;
    tovelin::platform::PlainBytes bytes;  // null: the stream is damaged
  };

  const tovelin_generated::StoredAsset* find(std::string_view key) const;
  std::span<const tovelin_generated::StoredAsset> entries_;
  std::shared_ptr<Kept[]> kept_;  // one per entry
};

// Decodes one brotli stream through 4,096-byte buffers; nullopt when damaged or incomplete.
std::optional<std::vector<std::uint8_t>> decompress_stream(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::size_t capacity_hint);

}  // namespace tovelin_lib
