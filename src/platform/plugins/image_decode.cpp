#include "platform/plugins/image_decode.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

// An open file descriptor, closed when it goes (0 is a valid descriptor, so no Handle).
class Fd {
 public:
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
constexpr std::size_t kChunk = 64 * 1024;

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "the image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than 64 megapixels";
}

// One incremental decode; the size is known from the header, before any pixels exist.
class Decoder {
 public:
  Decoder() : loader_(GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new())) {
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(&Decoder::on_size), this);
  }
  ~Decoder() {
    if (!closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
    g_signal_handlers_disconnect_by_data(loader_.get(), this);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // False once the decode has failed or been refused.
  bool write(const std::uint8_t* data, std::size_t size) {
    if (failure_ || refused_) return false;
    ErrorPtr error;
    if (!gdk_pixbuf_loader_write(loader_.get(), data, size, error.out())) fail(error);
    return !failure_ && !refused_;
  }

  Result<Image> finish() {
    if (!failure_ && !refused_) {
      ErrorPtr error;
      closed_ = true;
      if (!gdk_pixbuf_loader_close(loader_.get(), error.out())) fail(error);
    }
    if (refused_) return make_error(too_large(width_, height_));
    if (failure_) return make_error("the image could not be decoded: " + *failure_);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_.get());
    if (pixbuf == nullptr) return make_error("the image could not be decoded");
    return to_rgba(pixbuf);
  }

 private:
  static void on_size(GdkPixbufLoader* loader, int width, int height, gpointer self) {
    auto* decoder = static_cast<Decoder*>(self);
    decoder->width_ = static_cast<std::uint64_t>(width < 0 ? 0 : width);
    decoder->height_ = static_cast<std::uint64_t>(height < 0 ? 0 : height);
    if (decoder->width_ * decoder->height_ > kMaxImagePixels) {
      decoder->refused_ = true;
      // A requested size of 0 x 0 makes the loaders stop before allocating the picture.
      gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
  }

  void fail(const ErrorPtr& error) { failure_ = message_of(error, "unknown error"); }

  static Result<Image> to_rgba(GdkPixbuf* pixbuf) {
    auto rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba) return make_error("the image could not be converted");
    Image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    image.rgba.reserve(std::size_t(image.width) * image.height * 4);
    for (std::uint32_t row = 0; row < image.height; ++row) {
      const guint8* line = pixels + std::size_t(row) * stride;
      image.rgba.insert(image.rgba.end(), line, line + std::size_t(image.width) * 4);
    }
    return image;
  }

  GObjectPtr<GdkPixbufLoader> loader_;
  std::optional<std::string> failure_;
  bool refused_ = false;
  bool closed_ = false;
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
};

}  // namespace

Result<Image> decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
  Decoder decoder;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    if (!decoder.write(bytes.data() + at, std::min(kChunk, bytes.size() - at))) break;
  }
  return decoder.finish();
}

Result<Image> decode_image_file(const std::string& path) {
  // Non-blocking, so that opening a named pipe cannot wait for a writer; then only a regular
  // file is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return make_error("the image " + path + " could not be opened: " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return make_error("the image " + path + " could not be read: " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return make_error("the image " + path + " is not a regular file");
  Decoder decoder;
  std::vector<std::uint8_t> chunk(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return make_error("the image " + path + " could not be read: " + std::strerror(errno));
    }
    if (n == 0 || !decoder.write(chunk.data(), static_cast<std::size_t>(n))) break;
  }
  return decoder.finish();
}

Result<std::shared_ptr<Image>> ImageBudget::keep(Image image) {
  const std::size_t size = image.rgba.size();
  {
    std::lock_guard lock(mutex_);
    if (size > limit_ - used_ || images_ >= limit_images_) {
      return make_error("too many images are open: close some with resources.close first");
    }
    used_ += size;
    ++images_;
  }
  std::weak_ptr<ImageBudget> budget = weak_from_this();
  return std::shared_ptr<Image>(new Image(std::move(image)), [budget, size](Image* kept) {
    delete kept;
    if (auto owner = budget.lock()) {
      std::lock_guard lock(owner->mutex_);
      owner->used_ -= size;
      --owner->images_;
    }
  });
}

std::size_t ImageBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t ImageBudget::images() const {
  std::lock_guard lock(mutex_);
  return images_;
}

}  // namespace tovelin::platform::plugins
