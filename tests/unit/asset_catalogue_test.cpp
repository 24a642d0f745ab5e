/*
 * Checks the catalogue of brotli-compressed assets: every file of the built pages folder comes
 * back byte for byte, keys must match exactly with a leading slash added to relative ones, and
 * damaged streams are refused like missing keys. A hand-built catalogue shows one decoded buffer
 * is shared by all threads, copies and the scheme resolver. The scheme falls back from a path to
 * its .html, its folder index, then /index.html. The last test searches shipped .js and .html for
 * test-host hooks, and confirms the same search finds each hook in the test host's own pages.
 */
#include "lib/context/asset_catalogue.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/scheme.hpp"
#include "test_host_assets.hpp"

namespace {

using tovelin_generated::StoredAsset;
using tovelin_lib::AssetCatalogue;

// Quality 5 with the default window; the buffer gets the encoder's worst-case bound plus slack,
// then is shrunk to the length the encoder writes back through size.
std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string text(const tovelin::platform::PlainBytes& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

TEST(AssetCatalogue, EveryBuiltFileRoundTrips) {
  // TOVELIN_PAGES_DIST overrides the build-time folder; each key is the path relative to it with
  // forward slashes and a leading slash, e.g. assets/x.js becomes /assets/x.js.
  const char* dist = std::getenv("TOVELIN_PAGES_DIST");
  const std::filesystem::path root = dist ? dist : TOVELIN_PAGES_DIST_DEFAULT;
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  AssetCatalogue catalogue = AssetCatalogue::embedded();
  size_t pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + std::filesystem::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream plain;
    plain << in.rdbuf();
    auto served = catalogue.get(key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(text(served), plain.str()) << key;
    ++pages;
  }
  // At least five files, so a nearly empty folder cannot pass by looping over nothing.
  EXPECT_GE(pages, 5u);
}

TEST(AssetCatalogue, KeysAreExactAndRelativeOnesGetASlash) {
  AssetCatalogue catalogue = AssetCatalogue::embedded();
  auto pet = catalogue.get("/pet.html");
  ASSERT_TRUE(pet);
  // A key without its leading slash gets one and serves the same bytes.
  EXPECT_EQ(text(catalogue.get("pet.html")), text(pet));
  // Case and a trailing space both count, so neither of these near matches is found.
  EXPECT_FALSE(catalogue.get("/Pet.html"));
  EXPECT_FALSE(catalogue.get("/pet.html "));
  EXPECT_FALSE(catalogue.get("/missing.js"));
}

TEST(AssetCatalogue, DamagedStreamsAreAnsweredLikeMissingFiles) {
  // 20000 repeated bytes plus a tail compress to a short stream; flipping its middle byte with
  // 0x5a, cutting three bytes off the end, or appending junk each gives a stream that must be
  // refused.
  const std::string plain(20000, 'x');
  const std::string good = compress(plain + "tail");
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const std::string truncated = good.substr(0, good.size() - 3);
  const std::string trailing = good + "junk";
  auto bytes = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  // The fourth number is the plain length, 20000 + 4 = 20004 for /a; /e points at ten bytes of
  // plain text rather than brotli.
  const StoredAsset entries[] = {
      {"/a", bytes(good), good.size(), plain.size() + 4},
      {"/b", bytes(flipped), flipped.size(), 0},
      {"/c", bytes(truncated), truncated.size(), 0},
      {"/d", bytes(trailing), trailing.size(), 0},
      {"/e", bytes(plain), 10, 0},
  };
  AssetCatalogue catalogue(entries);
  EXPECT_EQ(text(catalogue.get("/a")), plain + "tail");
  // Every damaged key is asked twice, so a repeat request also gets nothing.
  for (int ask = 0; ask < 2; ++ask) {
    for (const char* key : {"/b", "/c", "/d", "/e"}) EXPECT_FALSE(catalogue.get(key)) << key;
  }
}

TEST(AssetCatalogue, EachFileIsDecompressedOnceForEveryRequestAndThread) {
  const std::string plain(300000, 'p');
  const std::string stored = compress(plain);
  const StoredAsset entries[] = {
      {"/big.js", reinterpret_cast<const unsigned char*>(stored.data()), stored.size(),
       plain.size()},
  };
  const AssetCatalogue catalogue(entries);
  const AssetCatalogue copy = catalogue;  // the context keeps a copy of the built one
  constexpr int kThreads = 8;
  std::vector<tovelin::platform::PlainBytes> answers(kThreads);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Odd threads read through the copy, even ones through the original, all at the same time.
      threads.emplace_back([&, i] { answers[i] = (i % 2 ? copy : catalogue).get("/big.js"); });
    }
    for (auto& thread : threads) thread.join();
  }
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(text(answers[0]), plain);
  // One buffer for all: the stream was decoded once.
  for (const auto& answer : answers) EXPECT_EQ(answer.get(), answers[0].get());
  // A later request by a relative key still gets that same buffer.
  EXPECT_EQ(catalogue.get("big.js").get(), answers[0].get());
  // The scheme resolver serves that buffer too, not a fresh decode.
  auto served = tovelin::platform::resolve_asset(copy, "/big.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes.get(), answers[0].get());
}

TEST(AssetCatalogue, SchemeFallsBackToHtmlThenIndex) {
  // The plain lengths given below, 5, 4 and 6, match "index", "page" and "nested".
  const std::string index = compress("index"), page = compress("page"), nested = compress("nested");
  auto bytes = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  const StoredAsset entries[] = {
      {"/docs/index.html", bytes(nested), nested.size(), 6},
      {"/index.html", bytes(index), index.size(), 5},
      {"/pet.html", bytes(page), page.size(), 4},
  };
  AssetCatalogue catalogue(entries);
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // /pet gains .html, /docs finds /docs/index.html, and an unknown path or the root falls back to
  // /index.html, each typed as HTML.
  for (const Case& c : {Case{"/pet.html", "/pet.html", "text/html; charset=utf-8"},
                        Case{"/pet", "/pet.html", "text/html; charset=utf-8"},
                        Case{"/docs", "/docs/index.html", "text/html; charset=utf-8"},
                        Case{"/nothing/here.js", "/index.html", "text/html; charset=utf-8"},
                        Case{"/", "/index.html", "text/html; charset=utf-8"}}) {
    auto served = tovelin::platform::resolve_asset(catalogue, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
  // Types come from the extension alone, without any catalogue.
  EXPECT_EQ(tovelin::platform::content_type_for("/assets/pet-x.js"),
            "text/javascript; charset=utf-8");
  EXPECT_EQ(tovelin::platform::content_type_for("/assets/spine/fennoura/fennoura.png"),
            "image/png");
}


// What only the test host's pet page may hold: the hooks it reads, the pins and the recorders.
constexpr std::string_view kTestHookTraces[] = {"__TOVELIN_TEST__", "holdBrain", "sleepSpeed",
                                                "petStates", "petStart", "sleepTicks"};

// Only .js and .html entries are decompressed and searched; each hook found adds one "key: hook"
// line, so a file holding two hooks gives two lines.
std::vector<std::string> traces_in(const AssetCatalogue& catalogue) {
  std::vector<std::string> found;
  for (const auto& entry : catalogue.entries()) {
    if (!entry.key.ends_with(".js") && !entry.key.ends_with(".html")) continue;
    const std::string plain = text(catalogue.get(entry.key));
    for (std::string_view trace : kTestHookTraces) {
      if (plain.find(trace) != std::string::npos)
        found.push_back(std::string(entry.key) + ": " + std::string(trace));
    }
  }
  return found;
}

TEST(ShippedPages, CarryNoTestHooks) {
  EXPECT_EQ(traces_in(AssetCatalogue::embedded()), std::vector<std::string>{});
  // The same search finds them in the test host's pages, so it looks where they would be.
  const AssetCatalogue test_host(
      {tovelin_generated::kTestHostAssets, tovelin_generated::kTestHostAssetsCount});
  // Exactly one hit per hook is expected; a hook appearing in two of the test host's files would
  // count twice and fail this.
  EXPECT_EQ(traces_in(test_host).size(), std::size(kTestHookTraces));
}

}  // namespace
