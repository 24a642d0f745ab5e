/*
 * Decodes image bytes or a regular file into tightly packed RGBA through a GdkPixbuf loader, and
 * counts the pixel memory against a shared ImageBudget. ImageDecoder keeps its state in State,
 * whose size-prepared handler acts on the header before any pixels exist: it refuses vector
 * formats and pictures over kMaxImagePixels and, with a budget, reserves the decode's working
 * bytes. write feeds chunks until the decode fails or is refused. finish closes the loader,
 * converts its picture with to_rgba and drops the loader. finish_kept then hands the image to the
 * budget, reusing the reservation shrunk to the RGBA size or reserving anew. A Share holds only a
 * weak reference to its budget and gives back its bytes and its image count when it goes.
 */
#include "platform/plugins/image_decode.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

// An open file descriptor, closed when it goes (0 is a valid descriptor, so no Handle).
class Fd {
 public:
  // Takes ownership of the descriptor; a negative value from a failed open is kept but never
  // closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
// The size of each write to the decoder and of each read from a file: 65,536 bytes.
constexpr std::size_t kChunk = 64 * 1024;

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "the image is too large: " + size_text(width, height) + ", more than 64 megapixels";
}

std::string over_budget(std::uint64_t width, std::uint64_t height) {
  return "too many images are open for another image of " + size_text(width, height) +
         ": close some with resources.close first";
}

// What a decode of this size holds at its peak: the decoder's picture (at most four bytes a
// pixel, row padding included) and the RGBA copy made from it.
std::size_t working_bytes(std::uint64_t width, std::uint64_t height) {
  // Called only after on_size has checked w * h against kMaxImagePixels, so the product stays
  // small: 8000 x 8000 = 64,000,000 pixels gives 512,000,000 bytes.
  return static_cast<std::size_t>(width * height * 4 * 2);
}

// The decoder's picture as tightly packed RGBA rows, opaque where it has no alpha.
Result<Image> to_rgba(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Only 8-bit RGB and RGBA layouts are copied; any other layout is reported as an error rather
  // than read with the wrong byte count.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    return make_error("the image could not be converted");
  }
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  // The rowstride can exceed width times channels because of row padding, so input rows are
  // stepped by stride while output rows are exactly width * 4 bytes.
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row_bytes = std::size_t(image.width) * 4;
  image.rgba.resize(row_bytes * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* in = pixels + std::size_t(row) * stride;
    std::uint8_t* out = image.rgba.data() + std::size_t(row) * row_bytes;
    if (channels == 4) {
      // With four 8-bit channels each row is already RGBA; copying width * 4 bytes leaves the
      // padding behind.
      std::memcpy(out, in, row_bytes);
      continue;
    }
    // Example: an RGB row of 2 pixels reads 6 bytes and writes 8, with alpha 255 in bytes 3 and 7.
    for (std::uint32_t x = 0; x < image.width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace

ImageBudget::Share::Share(Share&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

ImageBudget::Share& ImageBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    // Whatever this share held before is given back first, so taking over the other share cannot
    // leak a reservation.
    release();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ImageBudget::Share::~Share() {
  release();
}

void ImageBudget::Share::release() {
  // The weak pointer is reset before the lock, so a second call finds no owner and returns at
  // once. When the budget is already gone, there is nothing to give back.
  auto owner = budget_.lock();
  budget_.reset();
  if (!owner) return;
  std::lock_guard lock(owner->mutex_);
  owner->used_ -= bytes_;
  --owner->images_;
  bytes_ = 0;
}

// The share can only shrink. Holding 800 bytes, shrink_to(400) returns 400 to the budget and keeps
// 400, while shrink_to(1000) changes nothing.
void ImageBudget::Share::shrink_to(std::size_t bytes) {
  if (bytes >= bytes_) return;
  if (auto owner = budget_.lock()) {
    std::lock_guard lock(owner->mutex_);
    owner->used_ -= bytes_ - bytes;
  }
  bytes_ = bytes;
}

Result<ImageBudget::Share> ImageBudget::reserve(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // The check is written as limit_ - used_ so a huge request cannot overflow the sum; used_ grows
  // only here, under this check. Example: with a limit of 100 and 70 used, 30 fits and 31 is
  // refused.
  if (bytes > limit_ - used_ || images_ >= limit_images_) {
    return make_error("too many images are open: close some with resources.close first");
  }
  used_ += bytes;
  ++images_;
  // weak_from_this is empty unless the budget is owned by a shared_ptr; in that case the share
  // gives nothing back.
  return Share(weak_from_this(), bytes);
}

std::shared_ptr<Image> ImageBudget::keep(Image image, Share share) {
  struct Kept {
    Image image;
    Share share;
  };
  // The reservation covered both the decoder's picture and the copy; once only the RGBA bytes
  // remain, the rest goes back.
  share.shrink_to(image.rgba.size());
  auto kept = std::make_shared<Kept>(Kept{std::move(image), std::move(share)});
  // The aliasing constructor points at the image but owns the whole Kept, so the share is released
  // only when the last reference to the image goes.
  return std::shared_ptr<Image>(kept, &kept->image);
}

Result<std::shared_ptr<Image>> ImageBudget::keep(Image image) {
  // Without an earlier reservation, exactly the image's bytes are reserved; a refusal is passed on
  // unchanged.
  auto share = reserve(image.rgba.size());
  if (!share) return std::move(share).take_error();
  return keep(std::move(image), std::move(share).value());
}

std::size_t ImageBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t ImageBudget::images() const {
  std::lock_guard lock(mutex_);
  return images_;
}

// The decoder and its size-prepared handler share this state through a raw pointer. failure holds
// the decoder's own error, refusal holds this code's reason for stopping, and closed ensures the
// loader is closed only once.
struct ImageDecoder::State {
  GObjectPtr<GdkPixbufLoader> loader;
  std::shared_ptr<ImageBudget> budget;
  std::optional<ImageBudget::Share> share;
  std::optional<std::string> failure;
  std::optional<std::string> refusal;
  bool closed = false;

  // The size is known from the header, before any pixels exist.
  static void on_size(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* self = static_cast<State*>(data);
    // Negative dimensions are clamped to 0, so the unsigned product below stays meaningful.
    const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? 0 : width);
    const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? 0 : height);
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    // The vector check comes first, so a vector image is refused whatever size it declares.
    if (format != nullptr && gdk_pixbuf_format_is_scalable(format)) {
      GCharPtr name(gdk_pixbuf_format_get_name(format));
      self->refusal =
          std::string("vector images (") + (name ? name.get() : "unknown") + ") are not supported";
    } else if (w * h > kMaxImagePixels) {
      self->refusal = too_large(w, h);
    } else if (self->budget && !self->share) {
      auto share = self->budget->reserve(working_bytes(w, h));
      if (share) {
        self->share.emplace(std::move(share).value());
      } else {
        self->refusal = over_budget(w, h);
      }
    }
    // A requested size of 0 x 0 makes the loaders stop before allocating the picture.
    if (self->refusal) gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  // Keeps the loader's message; later writes then return false, and finish reports the failure.
  void fail(const ErrorPtr& error) { failure = message_of(error, "unknown error"); }

  // Closes the loader and lets its picture go; the pixels are copied out first.
  Result<Image> finish() {
    // After a failure or refusal the loader is not closed here; drop_loader closes it and ignores
    // the result. Closing may itself report an error, for example on truncated data.
    if (!failure && !refusal && !closed) {
      ErrorPtr error;
      closed = true;
      if (!gdk_pixbuf_loader_close(loader.get(), error.out())) fail(error);
    }
    // This default stays when the loader produced no picture, for instance when no bytes were
    // written.
    Result<Image> image = make_error("the image could not be decoded");
    if (refusal) {
      image = make_error(*refusal);
    } else if (failure) {
      image = make_error("the image could not be decoded: " + *failure);
    } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      image = to_rgba(pixbuf);
    }
    // The loader and its picture are released on every path before returning; the working share
    // stays in State for finish_kept.
    drop_loader();
    return image;
  }

  void drop_loader() {
    if (!loader) return;
    // The error from this close is ignored, because the decode's outcome was already decided.
    if (!closed) gdk_pixbuf_loader_close(loader.get(), nullptr);
    closed = true;
    // Disconnecting the handlers that carry this State keeps any later signal from reaching a
    // State that has been freed.
    g_signal_handlers_disconnect_by_data(loader.get(), this);
    loader.reset();
  }
};

ImageDecoder::ImageDecoder(std::shared_ptr<ImageBudget> budget)
    : ImageDecoder(std::move(budget), nullptr) {}

ImageDecoder::ImageDecoder(std::shared_ptr<ImageBudget> budget, const char* format)
    : state_(std::make_unique<State>()) {
  if (format != nullptr) {
    ErrorPtr error;
    state_->loader =
        GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(format, error.out()));
    if (!state_->loader) {
      // No loader object, so finish() answers this failure without closing anything.
      state_->fail(error);
      state_->closed = true;
      return;
    }
  } else {
    state_->loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  }
  state_->budget = std::move(budget);
  // The State pointer stays valid for as long as the decoder exists, and drop_loader disconnects
  // it before the State is destroyed.
  g_signal_connect(state_->loader.get(), "size-prepared", G_CALLBACK(&State::on_size),
                   state_.get());
}

ImageDecoder::~ImageDecoder() {
  state_->drop_loader();
}

bool ImageDecoder::write(const std::uint8_t* data, std::size_t size) {
  State& s = *state_;
  // Once the decode has failed or been refused, further bytes are ignored, and callers stop
  // feeding when they see false.
  if (s.failure || s.refusal || !s.loader) return false;
  ErrorPtr error;
  if (!gdk_pixbuf_loader_write(s.loader.get(), data, size, error.out())) s.fail(error);
  return !s.failure && !s.refusal;
}

Result<Image> ImageDecoder::finish() {
  return state_->finish();
}

// Takes the share reserved in on_size out of State. Without a budget the image is simply wrapped;
// otherwise it is kept within the budget.
Result<std::shared_ptr<Image>> ImageDecoder::finish_kept() {
  auto image = state_->finish();
  if (!image) return std::move(image).take_error();
  std::optional<ImageBudget::Share> share = std::move(state_->share);
  if (!state_->budget) return std::make_shared<Image>(std::move(image).value());
  if (!share || share->bytes() < image->rgba.size()) {
    // The old reservation is given back before keep reserves the full size; otherwise both would
    // count against the limits at once.
    share.reset();
    return state_->budget->keep(std::move(image).value());
  }
  return state_->budget->keep(std::move(image).value(), std::move(*share));
}

namespace {

template <class Finish>
auto decode_bytes(const std::vector<std::uint8_t>& bytes, ImageDecoder& decoder, Finish finish) {
  // Example: 150,000 bytes are written as 65,536, 65,536 and 18,928. The loop stops early once
  // write returns false, and finish then reports why.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    if (!decoder.write(bytes.data() + at, std::min(kChunk, bytes.size() - at))) break;
  }
  return finish(decoder);
}

// Non-blocking, so that opening a named pipe cannot wait for a writer; then only a regular
// file is read.
Result<void> feed_file(const std::string& path, ImageDecoder& decoder) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return make_error("the image " + path + " could not be opened: " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return make_error("the image " + path + " could not be read: " + std::strerror(errno));
  }
  // The check is made on the open descriptor, so the file that passes it is the same file that is
  // read.
  if (!S_ISREG(info.st_mode)) return make_error("the image " + path + " is not a regular file");
  std::vector<std::uint8_t> chunk(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    // A read interrupted by a signal is retried; any other error ends the decode with errno's
    // text.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return make_error("the image " + path + " could not be read: " + std::strerror(errno));
    }
    // Zero means end of file, and false means the decoder has stopped; either way finish produces
    // the result.
    if (n == 0 || !decoder.write(chunk.data(), static_cast<std::size_t>(n))) break;
  }
  return ok();
}

}  // namespace

Result<Image> decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
  ImageDecoder decoder;
  return decode_bytes(bytes, decoder, [](ImageDecoder& d) { return d.finish(); });
}

Result<std::shared_ptr<Image>> decode_image_bytes(const std::vector<std::uint8_t>& bytes,
                                                  std::shared_ptr<ImageBudget> budget) {
  ImageDecoder decoder(std::move(budget));
  return decode_bytes(bytes, decoder, [](ImageDecoder& d) { return d.finish_kept(); });
}

Result<Image> decode_image_bytes_as(const std::vector<std::uint8_t>& bytes, const char* format) {
  ImageDecoder decoder(nullptr, format);
  return decode_bytes(bytes, decoder, [](ImageDecoder& d) { return d.finish(); });
}

Result<Image> decode_image_file(const std::string& path) {
  ImageDecoder decoder;
  // An open or read error is returned before finish; the decoder's destructor then drops the
  // loader.
  if (auto fed = feed_file(path, decoder); !fed) return std::move(fed).take_error();
  return decoder.finish();
}

Result<std::shared_ptr<Image>> decode_image_file(const std::string& path,
                                                 std::shared_ptr<ImageBudget> budget) {
  ImageDecoder decoder(std::move(budget));
  if (auto fed = feed_file(path, decoder); !fed) return std::move(fed).take_error();
  return decoder.finish_kept();
}

}  // namespace tovelin::platform::plugins
