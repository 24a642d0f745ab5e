// What serving the embedded pages costs the thread that answers the page loads: each file's
// first request (its one decompression) against a later request for it (the kept bytes),
// summed over the whole catalogue. The pages ask for their files again after a web-process
// end, and all five pages ask for the shared scripts.
#include <chrono>
#include <cstdio>

#include "lib/context/asset_catalogue.hpp"
#include "platform/scheme.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main() {
  constexpr int kRounds = 30;
  double first = 0;
  double later = 0;
  std::size_t files = 0;
  std::size_t plain = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh catalogue keeps nothing yet, as at start.
    const auto catalogue = tovelin_lib::AssetCatalogue::embedded();
    files = 0;
    plain = 0;
    for (const auto& entry : catalogue.entries()) {
      auto start = Clock::now();
      auto served = tovelin::platform::resolve_asset(catalogue, entry.key);
      first += micros(Clock::now() - start);
      start = Clock::now();
      auto again = tovelin::platform::resolve_asset(catalogue, entry.key);
      later += micros(Clock::now() - start);
      if (!served || !again || served->bytes != again->bytes) {
        std::fprintf(stderr, "%.*s was not kept\n", static_cast<int>(entry.key.size()),
                     entry.key.data());
        return 1;
      }
      ++files;
      plain += served->bytes->size();
    }
  }
  first /= kRounds;
  later /= kRounds;
  std::printf("catalogue: %zu files, %zu plain bytes\n", files, plain);
  std::printf("first request of every file (decompressed): %.0f us\n", first);
  std::printf("a later request of every file (kept bytes): %.0f us\n", later);
  std::printf("first / later: %.0f\n", later > 0 ? first / later : 0.0);
  return 0;
}
