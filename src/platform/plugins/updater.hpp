// Self-update: reads the release feed (latest.json), downloads the package of a newer
// version, checks its minisign signature against the configured key, and only then replaces
// the installed program, in one rename.
//
// Feed: {"version": "2.19.0", "notes": "...", "pub_date": "...",
//        "platforms": {"linux-x86_64": {"url": "...", "signature": "<base64 of the .minisig>"}}}
// (a feed without "platforms" may carry "url" and "signature" at its top level).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;           // base64 of the minisign public-key file
  std::string current_version;  // the running program's
  std::string target;           // the file an installed update replaces
  std::string platform;         // the feed's platform key, e.g. "linux-x86_64"
};

UpdaterSettings updater_settings_from(const nlohmann::json& settings,
                                      const std::string& current_version,
                                      const std::string& target);
// "linux-" + the machine's architecture.
std::string update_platform_key();

struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;  // the .minisig file's text
  nlohmann::json raw;
};

// A package whose signature verified; only the updater makes these.
class VerifiedPackage {
 public:
  const std::string& bytes() const { return bytes_; }
  const std::string& version() const { return version_; }

 private:
  friend class Updater;
  VerifiedPackage(std::string bytes, std::string version)
      : bytes_(std::move(bytes)), version_(std::move(version)) {}
  std::string bytes_;
  std::string version_;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Whether a signature's trusted comment names this version as a whole word ("tovelin 2.19.0",
// "file:tovelin-2.19.0.AppImage"); a leading "v" of the version is not needed in the comment.
bool names_version(std::string_view comment, std::string_view version);
// -1, 0 or 1; nullopt when either is not a semantic version (a leading "v" is allowed).
std::optional<int> compare_versions(const std::string& a, const std::string& b);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  const UpdaterSettings& settings() const { return settings_; }

  // A newer release, or nothing when the running version is current. Blocks.
  Result<std::optional<UpdateInfo>> check(std::optional<std::chrono::milliseconds> timeout) const;
  // Downloads and verifies; nothing is written anywhere. Blocks.
  Result<VerifiedPackage> download(const UpdateInfo& update,
                                   std::optional<std::chrono::milliseconds> timeout,
                                   const DownloadEvents& events) const;
  // Replaces the target atomically (a temporary file beside it, then a rename).
  Result<void> install(const VerifiedPackage& package) const;

 private:
  UpdaterSettings settings_;
};

}  // namespace tovelin::platform::plugins
