// The image plugin's decoding: only regular files, never more than 64 megapixels, and a
// bounded amount of pixels kept for the pages and held by the decodes in flight.
#include "platform/plugins/image_decode.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/glib_handles.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovelin::platform::plugins;

// Appends the value most significant byte first, the big-endian order PNG uses for lengths and
// CRCs.
void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// A PNG chunk is its data length, a four-letter type, the data, and a CRC-32 computed over type
// and data but not the length.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A valid one-bit grey PNG of the given size: a few kilobytes however large the picture.
std::string blank_png(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, no interlace
  chunk(png, "IHDR", header);

  z_stream stream{};
  deflateInit(&stream, 9);
  // Each row is a filter byte of 0 followed by one bit per pixel, rounded up to whole bytes. Width
  // 3 gives 1 + 1 = 2 bytes; width 16000 gives 1 + 2000.
  const std::string row(1 + (width + 7) / 8, '\0');
  std::string compressed;
  char out[65536];
  // Rows are fed one at a time, so a huge picture never needs its whole raw data in memory. The
  // extra pass at y == height feeds nothing and finishes the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // Deflate is called again while it fills the whole output buffer, because a full buffer means
    // more output may be waiting.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk(png, "IDAT", compressed);
  chunk(png, "IEND", "");
  return png;
}

class ImageDecode : public ::testing::Test {
 protected:
  // A test stops here if the scratch folder gave no path to write into.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  tovelin::testing::ScratchFolder scratch_{"images"};
  // Declared after scratch_ because members are built in order and this reads the folder's path.
  const fs::path dir_ = scratch_.path();
};

TEST_F(ImageDecode, ASmallPngDecodesToRgba) {
  const std::string png = blank_png(3, 2);
  auto image = decode_image_file(write("small.png", png).string());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->rgba.size(), 3u * 2 * 4);
  // A one-bit grey picture of zero bits is black, and its first pixel's alpha byte (index 3) must
  // be 255 since the source has no alpha.
  EXPECT_EQ(image->rgba[3], 255) << "opaque";

  auto from_bytes = decode_image_bytes({png.begin(), png.end()});
  ASSERT_TRUE(from_bytes.ok()) << from_bytes.error();
  EXPECT_EQ(from_bytes->rgba, image->rgba);

  // The first 40 bytes hold the signature and header (33 bytes) but end before the data chunk, so
  // the decode must fail with a message.
  auto broken = decode_image_bytes({png.begin(), png.begin() + 40});
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("could not be decoded"), std::string::npos) << broken.error();
}

TEST_F(ImageDecode, NamedPipesDevicesAndFoldersAreNotRead) {
  const fs::path pipe = dir_ / "pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Nobody ever writes to the pipe: a reader that opened it blocking would hang here.
  for (const fs::path& path : {pipe, fs::path("/dev/zero"), dir_}) {
    // Besides the never-written pipe, /dev/zero is a device and the scratch folder is a directory;
    // all three must be refused by type, not by content.
    auto image = decode_image_file(path.string());
    ASSERT_FALSE(image.ok()) << path;
    EXPECT_NE(image.error().find("is not a regular file"), std::string::npos) << image.error();
  }
  auto missing = decode_image_file((dir_ / "absent.png").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("could not be opened"), std::string::npos) << missing.error();
}

TEST_F(ImageDecode, PicturesOverSixtyFourMegapixelsAreRefusedFromTheirHeader) {
  const std::string huge = blank_png(16000, 16000);
  // 16000 x 16000 is 256 million pixels held in a few dozen kilobytes of deflated zeros, so the
  // refusal must come from the header before any decoding.
  ASSERT_LT(huge.size(), 200000u) << "the file itself is small";
  const std::string message =
      "the image is too large: 16000 x 16000 pixels, more than 64 megapixels";
  auto from_file = decode_image_file(write("huge.png", huge).string());
  ASSERT_FALSE(from_file.ok());
  EXPECT_EQ(from_file.error(), message);
  auto from_bytes = decode_image_bytes({huge.begin(), huge.end()});
  ASSERT_FALSE(from_bytes.ok());
  EXPECT_EQ(from_bytes.error(), message);

  // One row past 64 million pixels.
  const std::string over = blank_png(8000, 8001);
  auto just_over = decode_image_bytes({over.begin(), over.end()});
  ASSERT_FALSE(just_over.ok());
  EXPECT_NE(just_over.error().find("8000 x 8001"), std::string::npos) << just_over.error();
}

// A few hundred bytes that keep a core and gigabytes busy for a minute when drawn.
const std::string kSvgBomb =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="7999" height="7999"><filter id="f">)svg"
    R"svg(<feTurbulence baseFrequency="0.9" numOctaves="10"/><feGaussianBlur stdDeviation="200"/>)svg"
    R"svg(</filter><rect width="100%" height="100%" filter="url(#f)"/></svg>)svg";

TEST_F(ImageDecode, VectorImagesAreRefusedUndrawn) {
  // The budget is generous, 512 MiB (512u << 20) and 64 images, so only the format can cause a
  // refusal. The zero counts afterwards show svg is rejected before anything is reserved.
  auto budget = std::make_shared<ImageBudget>(512u << 20, 64);
  // Both the expensive drawing and a trivial 2 x 2 svg are refused with the same message, so the
  // format alone decides.
  for (const std::string& svg : {kSvgBomb, std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                                       R"(width="2" height="2"/>)")}) {
    auto from_file = decode_image_file(write("image.svg", svg).string(), budget);
    ASSERT_FALSE(from_file.ok());
    EXPECT_EQ(from_file.error(), "vector images (svg) are not supported");
    auto from_bytes = decode_image_bytes({svg.begin(), svg.end()});
    ASSERT_FALSE(from_bytes.ok());
    EXPECT_EQ(from_bytes.error(), "vector images (svg) are not supported");
  }
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_EQ(budget->images(), 0u);
}

// With a named format, png bytes decode as png but fail as jpeg. An unknown format name fails with
// the usual decode message.
TEST_F(ImageDecode, BytesOfAKnownFormatNeedNoGuess) {
  const std::string png = blank_png(3, 2);
  auto image = tovelin::platform::plugins::decode_image_bytes_as({png.begin(), png.end()}, "png");
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 3u);
  auto wrong = tovelin::platform::plugins::decode_image_bytes_as({png.begin(), png.end()}, "jpeg");
  EXPECT_FALSE(wrong.ok());
  auto unknown =
      tovelin::platform::plugins::decode_image_bytes_as({png.begin(), png.end()}, "nope");
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("could not be decoded"), std::string::npos) << unknown.error();
}

TEST(ImageBudget, KeptPixelsAreBoundedAndGivenBackWhenClosed) {
  // The limits are 1000 bytes and 3 images. 600 is kept; a second 600 would make 1200 and is
  // refused; 400 then fits at exactly 1000.
  auto budget = std::make_shared<ImageBudget>(1000, 3);
  auto image = [](std::size_t bytes) {
    Image out;
    out.rgba.resize(bytes);
    return out;
  };
  auto kept = budget->keep(image(600));
  ASSERT_TRUE(kept.ok());
  std::shared_ptr<Image> first = std::move(kept).value();
  auto second = budget->keep(image(600));
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("too many images are open"), std::string::npos);
  auto third = budget->keep(image(400));
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(budget->used(), 1000u);
  // Dropping the last shared_ptr to an image gives its 600 bytes back, leaving 400.
  first.reset();
  EXPECT_EQ(budget->used(), 400u);
  EXPECT_TRUE(budget->keep(image(600)).ok());

  // Tiny images are counted too: the fourth open one is refused whatever its size.
  std::vector<std::shared_ptr<Image>> tiny;
  // The 600 kept in the previous check went away with its temporary result. So the open images are
  // the 400 and these two, three in all, which is the count limit.
  for (int i = 0; i < 2; ++i) tiny.push_back(std::move(budget->keep(image(4))).value());
  EXPECT_EQ(budget->images(), 3u);
  auto fourth = budget->keep(image(4));
  ASSERT_FALSE(fourth.ok());
  EXPECT_NE(fourth.error().find("too many images are open"), std::string::npos);
  tiny.pop_back();
  EXPECT_EQ(budget->images(), 2u);
  EXPECT_TRUE(budget->keep(image(4)).ok());
}

// Exact pixels through both of the decoder's layouts: with alpha, and without (made opaque).
TEST(ImageDecoderPixels, RgbAndRgbaPicturesComeOutAsRgba) {
  // Four pixels of four channels each; without alpha, only the first three bytes of each pixel are
  // copied.
  const guint8 rgba[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  for (const bool alpha : {true, false}) {
    auto source = tovelin::GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha ? TRUE : FALSE, 8, 2, 2));
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < 2; ++y) {
      // Rows are addressed by rowstride because gdk-pixbuf may pad a row beyond width times
      // channels.
      guint8* row =
          gdk_pixbuf_get_pixels(source.get()) + y * gdk_pixbuf_get_rowstride(source.get());
      for (int x = 0; x < 2; ++x) std::memcpy(row + x * channels, rgba + (y * 2 + x) * 4, channels);
    }
    tovelin::GCharPtr buffer;
    gsize size = 0;
    ASSERT_TRUE(
        gdk_pixbuf_save_to_buffer(source.get(), buffer.out(), &size, "png", nullptr, nullptr));
    std::vector<std::uint8_t> png(buffer.get(), buffer.get() + size);
    auto image = decode_image_bytes(png);
    ASSERT_TRUE(image.ok()) << image.error();
    std::vector<std::uint8_t> wanted(std::begin(rgba), std::end(rgba));
    // A picture without alpha must come out with alpha 255 for every pixel.
    if (!alpha) {
      for (std::size_t i = 3; i < wanted.size(); i += 4) wanted[i] = 255;
    }
    EXPECT_EQ(image->rgba, wanted) << (alpha ? "with alpha" : "without alpha");
  }
}

// The budget counts a decode from its header on, at its peak (the decoder's picture and its
// RGBA copy), and keeps only the RGBA pixels once it is done.
TEST(ImageBudget, DecodesInFlightAreCountedFromTheHeader) {
  // The loader looks at a picture once it has its first few kilobytes: a comment after the
  // header makes the picture longer than that.
  std::string text = blank_png(100, 100);
  std::string comment;
  chunk(comment, "tEXt", std::string("Comment\0", 8) + std::string(8000, 'x'));
  // Offset 33 is just past the signature (8 bytes) and the IHDR chunk (25 bytes), so the 8012-byte
  // comment chunk sits between the header and the pixel data.
  text.insert(33, comment);
  const std::vector<std::uint8_t> png(text.begin(), text.end());
  const std::size_t pixels = 100 * 100 * 4;
  // One decode peaks at two copies, 80,000 bytes, and the budget adds half a copy, 100,000 in all.
  // A second decode therefore cannot fit while the first is in flight.
  auto budget = std::make_shared<ImageBudget>(pixels * 2 + pixels / 2, 1000);

  ImageDecoder first(budget);
  ASSERT_TRUE(first.write(png.data(), png.size()));
  // Writing the whole file passes the header, so the peak of 80,000 is reserved before finish_kept
  // is called.
  EXPECT_EQ(budget->used(), pixels * 2) << "reserved before the decode is finished";
  EXPECT_EQ(budget->images(), 1u);

  ImageDecoder second(budget);
  // The second reservation would reach 160,000 of the 100,000 allowed, so write fails and
  // finish_kept reports the reason.
  EXPECT_FALSE(second.write(png.data(), png.size()));
  auto refused = second.finish_kept();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "too many images are open for another image of 100 x 100 pixels: close some with "
            "resources.close first");

  auto kept = first.finish_kept();
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(budget->used(), pixels) << "only the kept pixels once done";
  // The 40,000 kept bytes plus a new peak of 80,000 make 120,000, over 100,000. The decode fails
  // and leaves the count at 40,000.
  EXPECT_FALSE(decode_image_bytes(png, budget).ok()) << "kept pixels and a new decode's peak";
  EXPECT_EQ(budget->used(), pixels);
  kept.value().reset();
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_EQ(budget->images(), 0u);
  auto again = decode_image_bytes(png, budget);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(budget->used(), pixels);

  // A broken picture gives its reservation back.
  again.value().reset();
  // 60 bytes end inside the comment chunk, past the header; whatever the failed decode reserved
  // must be returned, bringing both counts to zero.
  EXPECT_FALSE(decode_image_bytes({png.begin(), png.begin() + 60}, budget).ok());
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_EQ(budget->images(), 0u);
}

}  // namespace
