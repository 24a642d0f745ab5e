/*
 * Checks release feeds for a newer version, downloads and verifies the package, and writes it over
 * the program. Updater::check tries each configured endpoint in order until one answers, reads its
 * JSON with read_feed, and reports an UpdateInfo only when compare_versions finds it newer.
 * download repeats the version check, fetches the package, and verifies its minisign signature
 * with the configured key. It also requires the signed trusted comment to name the feed's version.
 * install writes the verified bytes to a hidden temporary file beside the target, copies the
 * target's mode, flushes, and renames the file over the target.
 */
#include "platform/plugins/updater.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/plugins/http_fetch.hpp"
#include "platform/plugins/minisign.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform::plugins {

namespace {

constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre;  // empty: a release
};

// Accepts an optional leading 'v', drops build metadata after '+', and takes anything after '-' as
// the prerelease. It requires exactly three dot-separated numbers: "v1.2.3-beta.1+abc" gives 1, 2,
// 3 and "beta.1", while "1.2" and "1.2.3-" are refused.
std::optional<Version> parse_version(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  if (auto plus = text.find('+'); plus != std::string::npos) text.resize(plus);
  Version version;
  if (auto dash = text.find('-'); dash != std::string::npos) {
    version.pre = text.substr(dash + 1);
    text.resize(dash);
    if (version.pre.empty()) return std::nullopt;
  }
  unsigned long long* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (pos >= text.size() || !g_ascii_isdigit(text[pos])) return std::nullopt;
    std::size_t end = pos;
    while (end < text.size() && g_ascii_isdigit(text[end])) ++end;
    // At most 18 digits keeps the value within unsigned long long, so stoull cannot throw
    // out_of_range.
    if (end - pos > 18) return std::nullopt;
    *parts[i] = std::stoull(text.substr(pos, end - pos));
    pos = end;
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return version;
}

std::string string_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<UpdateInfo> read_feed(const std::string& body, const UpdaterSettings& settings) {
  // Parses without exceptions; invalid JSON comes back as a discarded value.
  nlohmann::json feed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (feed.is_discarded() || !feed.is_object())
    return make_error("the release feed is not a JSON object");
  UpdateInfo info;
  info.current_version = settings.current_version;
  info.version = string_field(feed, "version");
  info.body = string_field(feed, "notes");
  info.date = string_field(feed, "pub_date");
  info.raw = feed;
  const nlohmann::json* entry = &feed;
  // When "platforms" is present, the entry for this platform key must exist; without it, url and
  // signature are read from the top level.
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    if (!platforms->is_object() || !platforms->contains(settings.platform)) {
      return make_error("the release feed has no package for " + settings.platform);
    }
    entry = &(*platforms)[settings.platform];
  }
  if (entry->is_object()) {
    info.url = string_field(*entry, "url");
    info.signature = string_field(*entry, "signature");
  }
  if (info.version.empty()) return make_error("the release feed names no version");
  if (info.url.empty() || info.signature.empty()) {
    return make_error("the release feed gives no package address or signature");
  }
  return info;
}

}  // namespace

// Reads the machine name from uname, mapping amd64 to x86_64 and arm64 to aarch64, so
// "linux-x86_64" is one possible key.
std::string update_platform_key() {
  struct utsname name {};
  if (uname(&name) != 0) return "linux-unknown";
  std::string machine = name.machine;
  if (machine == "amd64") machine = "x86_64";
  if (machine == "arm64") machine = "aarch64";
  return "linux-" + machine;
}

UpdaterSettings updater_settings_from(const nlohmann::json& settings,
                                      const std::string& current_version,
                                      const std::string& target) {
  UpdaterSettings out;
  if (settings.is_object()) {
    if (auto endpoints = settings.find("endpoints");
        endpoints != settings.end() && endpoints->is_array()) {
      for (const auto& endpoint : *endpoints) {
        if (endpoint.is_string()) out.endpoints.push_back(endpoint.get<std::string>());
      }
    }
    out.pubkey = string_field(settings, "pubkey");
  }
  out.current_version = current_version;
  out.target = target;
  out.platform = update_platform_key();
  return out;
}

bool names_version(std::string_view comment, std::string_view version) {
  // Only the version loses a leading 'v'; the comment is searched as it stands.
  if (version.starts_with('v')) version.remove_prefix(1);
  if (version.empty()) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = comment.find(version); at != std::string_view::npos;
       at = comment.find(version, at + 1)) {
    // Whole version only: not the tail of "12.18.11", not the head of "2.18.111",
    // "2.18.11.1", "2.18.11-beta" or "2.18.11+build".
    const char before = at == 0 ? ' ' : comment[at - 1];
    // Example: searching for "2.18.11" in "v2.18.11 build" succeeds, because the 'v' before it is
    // neither a digit, '.' nor '+'.
    if (digit(before) || before == '.' || before == '+') continue;
    const std::size_t end = at + version.size();
    if (end == comment.size()) return true;
    const char after = comment[end];
    if (digit(after) || after == '-' || after == '+') continue;
    // A trailing '.' not followed by a digit still counts as a match, so a sentence ending in
    // "2.18.11." names the version.
    if (after == '.' && end + 1 < comment.size() && digit(comment[end + 1])) continue;
    return true;
  }
  return false;
}

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(left->major, right->major)) return c;
  if (int c = cmp(left->minor, right->minor)) return c;
  if (int c = cmp(left->patch, right->patch)) return c;
  // A release ranks above a prerelease with the same numbers. Two prereleases compare as plain
  // strings, so "alpha" is older than "beta".
  if (left->pre.empty() != right->pre.empty()) return left->pre.empty() ? 1 : -1;
  return cmp(left->pre, right->pre);
}

Result<std::optional<UpdateInfo>> Updater::check(
    std::optional<std::chrono::milliseconds> timeout) const {
  if (settings_.endpoints.empty()) return make_error("no update feed is configured");
  // Refuse early when the key cannot check anything: a found update could never install.
  if (auto key = parse_minisign_public_key(settings_.pubkey); !key)
    return std::move(key).take_error();
  // Collects the errors from endpoints that could not be fetched. A feed that is fetched but
  // invalid ends the check at once, without trying the remaining endpoints.
  std::string failures;
  for (const std::string& endpoint : settings_.endpoints) {
    FetchOptions options;
    options.timeout = timeout;
    options.max_bytes = kMaxFeedBytes;
    auto body = http_get(endpoint, options);
    if (!body) {
      failures += (failures.empty() ? "" : "; ") + body.error();
      continue;
    }
    auto info = read_feed(*body, settings_);
    if (!info) return std::move(info).take_error();
    auto order = compare_versions(info->version, settings_.current_version);
    if (!order)
      return make_error("the release feed's version " + info->version +
                        " is not a semantic version");
    // A feed version that is the same or older gives an empty result rather than an error.
    if (*order <= 0) return std::optional<UpdateInfo>{};
    return std::optional<UpdateInfo>{std::move(info).value()};
  }
  return make_error("update check failed: " + failures);
}

Result<VerifiedPackage> Updater::download(const UpdateInfo& update,
                                          std::optional<std::chrono::milliseconds> timeout,
                                          const DownloadEvents& events) const {
  // The version is checked again here because download accepts any UpdateInfo, not only one
  // returned by check.
  if (auto order = compare_versions(update.version, settings_.current_version);
      !order || *order <= 0) {
    return make_error("update refused: version " + update.version + " is not newer than " +
                      settings_.current_version);
  }
  auto key = parse_minisign_public_key(settings_.pubkey);
  if (!key) return std::move(key).take_error();
  std::string signature = update.signature;
  // The feed's signature is either the signature file's text or its base64.
  if (!signature.starts_with("untrusted comment:")) {
    auto decoded = decode_base64(signature);
    if (!decoded) return make_error("the release's signature is not valid base64");
    signature.assign(decoded->begin(), decoded->end());
  }
  FetchOptions options;
  options.timeout = timeout;
  options.max_bytes = kMaxPackageBytes;
  options.on_start = events.started;
  // The lambda captures events by reference, which holds only while http_get runs.
  if (events.progress) options.on_chunk = [&](std::size_t bytes) { events.progress(bytes); };
  auto body = http_get(update.url, options);
  if (!body) return make_error("download failed: " + body.error());
  if (events.finished) events.finished();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->data()),
                                            body->size());
  auto verified = verify_minisign(*key, signature, bytes);
  if (!verified) return make_error("update refused: " + verified.error());
  // The feed's version is not signed; the trusted comment is. Without this, a feed could
  // serve an older signed package under a newer version and roll the program back.
  if (!names_version(*verified, update.version)) {
    return make_error("update refused: the signature's trusted comment does not name version " +
                      update.version);
  }
  return VerifiedPackage(std::move(body).value(), update.version);
}

Result<void> Updater::install(const VerifiedPackage& package) const {
  const std::string& target = settings_.target;
  if (target.empty() || target.front() != '/')
    return make_error("install failed: the program's path is unknown");
  // The temporary file sits in the target's directory so the rename stays within one file system.
  // It has a dot-prefixed name, and g_mkstemp_full replaces the XXXXXX.
  std::string temp = take_text(g_path_get_dirname(target.c_str())) + "/." +
                     take_text(g_path_get_basename(target.c_str())) + ".update-XXXXXX";
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return make_error("install failed: cannot write beside " + target + ": " +
                      std::strerror(errno));
  auto fail = [&](const std::string& what) -> Result<void> {
    // errno is saved first because close and unlink may change it.
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return make_error("install failed: " + what + ": " + std::strerror(saved));
  };
  const auto& bytes = package.bytes();
  std::size_t written = 0;
  // The loop continues after short writes until every byte is written.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write the new program");
    }
    written += static_cast<std::size_t>(n);
  }
  mode_t mode = 0755;
  struct stat current {};
  // The target's current permission bits are kept; 0755 is used only when the target cannot be
  // examined.
  if (::stat(target.c_str(), &current) == 0) mode = current.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return fail("cannot set the new program's mode");
  // The data is flushed before the rename, so the file that takes the target's name already has
  // its contents on disk.
  if (::fsync(fd) != 0) return fail("cannot flush the new program");
  // close can report a delayed write error, so its result is checked before the file replaces the
  // target.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return make_error(std::string("install failed: cannot close the new program: ") +
                      std::strerror(errno));
  }
  // rename replaces the target in one step; a process already running the old file keeps its copy.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return make_error("install failed: cannot replace " + target + ": " + std::strerror(saved));
  }
  return {};
}

}  // namespace tovelin::platform::plugins
