#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/stored_asset.hpp"

namespace tovelin::platform {
class Application;
}

namespace tovelin_lib {

struct AppHandle;

// The program: builds the context, starts the application and runs its loop. Never returns;
// the process ends with status 0 after a quit, 101 when start-up fails.
[[noreturn]] void run();

struct RunOptions {
  bool automation = false;
  // Called on the UI thread right after the setup step (test host only).
  std::function<void(tovelin::platform::Application&, AppHandle&)> after_setup;
  // The Notion API's base address; empty for the real one.
  std::string notion_base;
  // Test host only: the update feed ({"endpoints": [...], "pubkey": ...}) in place of the
  // built-in one, and the file an update replaces and a relaunch starts.
  std::optional<nlohmann::json> update_feed;
  std::string executable;
  // Scripts run at document start in every page, after the page API (test host only).
  std::vector<std::string> page_scripts;
  // The pages served in place of the embedded ones (test host only); empty for those.
  std::span<const tovelin_generated::StoredAsset> pages;
};

// run() with test-only options; returns the exit status instead of exiting.
int run_with(const RunOptions& options);

}  // namespace tovelin_lib
