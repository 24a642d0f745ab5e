// One file of the embedded catalogue as the build stores it (see tools/embed).
#pragma once

#include <cstddef>
#include <string_view>

namespace tovelin_generated {

struct StoredAsset {
  std::string_view key;       // "/pet.html"
  const unsigned char* data;  // one brotli stream
  std::size_t size;
  std::size_t plain_size;
};

}  // namespace tovelin_generated
