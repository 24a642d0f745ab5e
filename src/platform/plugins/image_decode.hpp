// Turning page-supplied image files and bytes into RGBA pixels, within bounds: regular files
// only (a named pipe or a device would block the reader), at most 64 megapixels (a small file
// can declare a huge picture), and a budget for the pixels the pages keep open and the
// decodes in flight, counted from each picture's header before its pixels exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

// The pixel bytes and the number of the images the pages hold and decode (a flood of tiny
// images costs more in bookkeeping than in pixels); what would go past either limit is
// refused until others are closed.
class ImageBudget : public std::enable_shared_from_this<ImageBudget> {
 public:
  // Bytes and one image taken from the budget, given back when the share goes.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    ~Share();
    std::size_t bytes() const { return bytes_; }
    // Gives back what is held beyond `bytes`.
    void shrink_to(std::size_t bytes);

   private:
    friend class ImageBudget;
    Share(std::weak_ptr<ImageBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    void release();
    std::weak_ptr<ImageBudget> budget_;
    std::size_t bytes_ = 0;
  };

  ImageBudget(std::size_t limit_bytes, std::size_t limit_images)
      : limit_(limit_bytes), limit_images_(limit_images) {}
  Result<Share> reserve(std::size_t bytes);
  // The image, holding its share (shrunk to its pixels) until the last reference goes.
  std::shared_ptr<Image> keep(Image image, Share share);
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

// One incremental decode. With a budget, the decode's working pixels (the decoder's picture
// and its RGBA copy) are reserved when the header gives the size, and the decode is refused
// there when they do not fit. Vector formats (SVG) are refused: what drawing one costs is not
// known from its size, and a few bytes can keep a core and gigabytes busy for minutes.
class ImageDecoder {
 public:
  explicit ImageDecoder(std::shared_ptr<ImageBudget> budget = nullptr);
  // For bytes of a known format ("png"): found without the desktop's MIME database, which
  // the decoder's own guess needs.
  ImageDecoder(std::shared_ptr<ImageBudget> budget, const char* format);
  ~ImageDecoder();
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  // False once the decode has failed or been refused.
  bool write(const std::uint8_t* data, std::size_t size);
  // The pixels, and with a budget the image kept within it.
  Result<Image> finish();
  Result<std::shared_ptr<Image>> finish_kept();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Result<Image> decode_image_bytes(const std::vector<std::uint8_t>& bytes);
// Bytes of a format known beforehand, such as the program's own icon.
Result<Image> decode_image_bytes_as(const std::vector<std::uint8_t>& bytes, const char* format);
Result<Image> decode_image_file(const std::string& path);
Result<std::shared_ptr<Image>> decode_image_bytes(const std::vector<std::uint8_t>& bytes,
                                                  std::shared_ptr<ImageBudget> budget);
Result<std::shared_ptr<Image>> decode_image_file(const std::string& path,
                                                 std::shared_ptr<ImageBudget> budget);

}  // namespace tovelin::platform::plugins
