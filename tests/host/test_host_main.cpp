// The program as tests drive it: the same application with automation allowed and a control
// socket through which a test runs script in any window's page and reads the result.
//
// Protocol on $TOVELIN_TEST_SOCKET (a Unix socket path): one JSON object per line,
// {"label": "pet", "script": "return await ..."} -> {"ok": <value>} or {"error": "..."}.
// The script is the body of an async function.
//
// $TOVELIN_TEST_NOTION_BASE (http://127.0.0.1:PORT) aims the Notion proxy at a local double.
// $TOVELIN_TEST_UPDATE_FEED (on 127.0.0.1) and $TOVELIN_TEST_UPDATE_PUBKEY (base64 of a
// minisign public-key file) point the self-update plugin at a feed of the test's own;
// $TOVELIN_TEST_EXECUTABLE is the file an update replaces and a relaunch starts.
//
// $TOVELIN_TEST_PET, a JSON object, pins the pet page for a test: {"seed": n} draws its
// randomness from a seeded generator, {"holdBrain": true} keeps its brain in its first
// behaviour (see page_hooks.hpp); the test host's own pet page reads them (pages/pet/testHost).
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "host/page_hooks.hpp"
#include "host/test_control.hpp"
#include "lib/app/run.hpp"
#include "test_host_assets.hpp"

int main() {
  tovelin_lib::RunOptions options;
  options.automation = true;
  if (const char* base = std::getenv("TOVELIN_TEST_NOTION_BASE")) {
    // Loopback only: the user's token travels with every request.
    static const std::regex kLoopback(R"(http://127\.0\.0\.1:[0-9]{1,5})");
    if (!std::regex_match(base, kLoopback)) {
      std::fprintf(stderr, "TOVELIN_TEST_NOTION_BASE must be http://127.0.0.1:PORT, not %s\n",
                   base);
      return 2;
    }
    options.notion_base = base;
  }
  const char* feed = std::getenv("TOVELIN_TEST_UPDATE_FEED");
  const char* pubkey = std::getenv("TOVELIN_TEST_UPDATE_PUBKEY");
  if (feed && pubkey) {
    static const std::regex kLoopbackFeed(R"(http://127\.0\.0\.1:[0-9]{1,5}/.*)");
    if (!std::regex_match(feed, kLoopbackFeed)) {
      std::fprintf(stderr, "TOVELIN_TEST_UPDATE_FEED must be on http://127.0.0.1:PORT, not %s\n",
                   feed);
      return 2;
    }
    options.update_feed = nlohmann::json{{"endpoints", {std::string(feed)}}, {"pubkey", pubkey}};
  }
  if (const char* executable = std::getenv("TOVELIN_TEST_EXECUTABLE"))
    options.executable = executable;
  // The shipped pages with the pet page that carries the tests' pins and recorders.
  options.pages = {tovelin_generated::kTestHostAssets, tovelin_generated::kTestHostAssetsCount};
  options.page_scripts.push_back(
      tovelin::testing::page_hooks_script(std::getenv("TOVELIN_TEST_PET")));
  options.after_setup = [](tovelin::platform::Application& app, tovelin_lib::AppHandle&) {
    if (const char* path = std::getenv("TOVELIN_TEST_SOCKET"))
      tovelin::testing::start_test_control(app, path);
  };
  return tovelin_lib::run_with(options);
}
