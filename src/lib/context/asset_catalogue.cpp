/*
 * Serves embedded or supplied assets by path; each is stored Brotli-compressed and decompressed on
 * its first request. Lookup binary-searches the entries by key. A parallel array of Kept slots
 * holds each entry's decoded bytes once, shared by later requests.
 */
#include "lib/context/asset_catalogue.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>

#include "asset_data.hpp"
#include "support/handle.hpp"

namespace tovelin_lib {

namespace {
using DecoderHandle = tovelin::Handle<BrotliDecoderState*, BrotliDecoderDestroyInstance>;
}

// Streams the input through a 4096-byte buffer and drains output in 4096-byte pieces. Returns
// nullopt when the decoder can't be made, reports an error, stops short of the input's end or ends
// before it.
std::optional<std::vector<std::uint8_t>> decompress_stream(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::size_t capacity_hint) {
  DecoderHandle decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(capacity_hint);
  std::array<std::uint8_t, 4096> input{};
  std::array<std::uint8_t, 4096> output{};
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    if (available_in == 0 && offset < size) {
      available_in = std::min(input.size(), size - offset);
      std::copy_n(data + offset, available_in, input.begin());
      offset += available_in;
      next_in = input.data();
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is appended after every call, since NEEDS_MORE_OUTPUT and NEEDS_MORE_INPUT can both
    // leave bytes produced.
    out.insert(out.end(), output.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || offset != size) return std::nullopt;  // trailing garbage
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset >= size && available_in == 0) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

AssetCatalogue::AssetCatalogue(std::span<const tovelin_generated::StoredAsset> entries)
    : entries_(entries), kept_(new Kept[entries.size()]) {}

AssetCatalogue AssetCatalogue::embedded() {
  return AssetCatalogue({tovelin_generated::kAssets, tovelin_generated::kAssetCount});
}

// Needs the entries sorted by key in ascending order.
const tovelin_generated::StoredAsset* AssetCatalogue::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

tovelin::platform::PlainBytes AssetCatalogue::get(std::string_view key) const {
  const tovelin_generated::StoredAsset* entry = nullptr;
  // A key without a leading slash is looked up with one, so "app.js" and "/app.js" find the same
  // entry.
  if (key.starts_with('/')) {
    entry = find(key);
  } else {
    entry = find("/" + std::string(key));
  }
  if (entry == nullptr) return nullptr;
  Kept& kept = kept_[static_cast<std::size_t>(entry - entries_.data())];
  // Decoded once per entry even with concurrent callers; a failed decode leaves bytes null and is
  // not tried again.
  std::call_once(kept.decoded, [&] {
    if (auto plain = decompress_stream(entry->data, entry->size, entry->size)) {
      kept.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*plain));
    }
  });
  // Null for an unknown key or undecodable data.
  return kept.bytes;
}

}  // namespace tovelin_lib
