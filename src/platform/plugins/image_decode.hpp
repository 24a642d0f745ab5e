// Turning page-supplied image files and bytes into RGBA pixels, within bounds: regular files
// only (a named pipe or a device would block the reader), at most 64 megapixels (a small file
// can declare a huge picture), and a budget for the pixels the pages keep open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1000 * 1000;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

Result<Image> decode_image_bytes(const std::vector<std::uint8_t>& bytes);
Result<Image> decode_image_file(const std::string& path);

// The pixel bytes and the number of the images the pages hold (a flood of tiny images costs
// more in bookkeeping than in pixels); an image that would go past either limit is refused
// until others are closed.
class ImageBudget : public std::enable_shared_from_this<ImageBudget> {
 public:
  ImageBudget(std::size_t limit_bytes, std::size_t limit_images)
      : limit_(limit_bytes), limit_images_(limit_images) {}
  // The image, holding its share of the budget until the last reference goes.
  Result<std::shared_ptr<Image>> keep(Image image);
  std::size_t used() const;
  std::size_t images() const;

 private:
  mutable std::mutex mutex_;
  std::size_t limit_;
  std::size_t limit_images_;
  std::size_t used_ = 0;
  std::size_t images_ = 0;
};

}  // namespace tovelin::platform::plugins
