// The self-update plugin against a release feed served on 127.0.0.1, with packages signed by
// minisign at test time (throwaway keys).
#include "platform/plugins/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "http_test_server.hpp"
#include "lib/context/update_feed.hpp"
#include "platform/plugins/host.hpp"
#include "platform/plugins/http_fetch.hpp"
#include "platform/plugins/minisign.hpp"
#include "support/fake_windows.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tovelin::testing::TestHttpServer;
using namespace tovelin::platform::plugins;
using namespace std::chrono_literals;

using tovelin::testing::read_text;

// Writes in binary mode with truncation, so the file holds exactly these bytes and any earlier
// content is replaced.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Standard padded base64: each three bytes become four characters. For "abcd", the loop encodes
// "abc", then one byte is left, giving two characters plus "==" for eight in all.
std::string base64(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size admits only complete three-byte groups. The last one or two bytes fall through to
  // the branches below.
  for (; i + 2 < text.size(); i += 3) {
    unsigned v =
        (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  // One byte left: its 8 bits fill two characters, and two '=' pad the group to four.
  if (i + 1 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Output is discarded and the raw std::system status is returned, so callers treat 0 as success
// and any other value as failure.
int run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Each test gets fresh key pairs, a signed package, an old target file and a loopback server. The
// server reads feed_ and served_package_ when a request arrives, so tests change them between
// calls without restarting it.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // minisign -G makes a key pair, and -W leaves the secret key without a password so signing
    // needs no prompt.
    ASSERT_EQ(run("minisign -G -W -p " + (dir_ / "key.pub").string() + " -s " +
                  (dir_ / "key.sec").string()),
              0)
        << "minisign is needed for these tests";
    // A second key pair, used only by the wrong-key and other-signer cases.
    ASSERT_EQ(run("minisign -G -W -p " + (dir_ / "other.pub").string() + " -s " +
                  (dir_ / "other.sec").string()),
              0);
    // The package is a shell script padded with 300000 bytes. Its size is what the download events
    // and Started payload must report.
    package_ = std::string("#!/bin/sh\necho tovelin 2.19.0\n") + std::string(300000, 'x');
    write_text(dir_ / "package", package_);
    // The trusted comment names 2.19.0, matching the version set_feed announces below, so the
    // default setup verifies and installs.
    signature_ = sign("package", "key.sec", "tovelin 2.19.0");
    // The target sits alone in its own folder, so expect_untouched can count folder entries to
    // detect leftover files.
    target_ = dir_ / "install" / "tovelin";
    fs::create_directories(target_.parent_path());
    write_text(target_, "old program");
    // Set to 0755 so the install test can check that the replacement keeps these permission bits.
    fs::permissions(target_, fs::perms(0755));

    server_ = std::make_unique<TestHttpServer>([this](const TestHttpServer::Request& request) {
      TestHttpServer::Reply reply;
      if (request.target == "/latest.json") {
        reply.body = feed_;
      } else if (request.target == "/package") {
        // A non-empty served_package_ replaces the real bytes, which lets a case serve content the
        // signature does not cover.
        reply.body = served_package_.empty() ? package_ : served_package_;
      } else if (request.target == "/slow.json") {
        // The 1.5-second delay outlasts the 300 ms timeouts used in TimeOutsAreClearErrors.
        std::this_thread::sleep_for(1500ms);
        reply.body = "{}";
      } else {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "not found";
      }
      return reply;
    });
    set_feed("2.19.0", signature_);
  }

  void TearDown() override { server_.reset(); }

  // Signs dir_/file with the given secret key and writes file.minisig. It returns that file's
  // text. The trusted comment is single-quoted for the shell, so it must contain no quote. extra
  // passes flags such as -l.
  std::string sign(const std::string& file, const std::string& key, const std::string& comment,
                   const std::string& extra = "") {
    EXPECT_EQ(run("minisign -S " + extra + " -s " + (dir_ / key).string() + " -m " +
                  (dir_ / file).string() + " -x " + (dir_ / (file + ".minisig")).string() +
                  " -t '" + comment + "'"),
              0);
    return read_text(dir_ / (file + ".minisig"));
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  // The feed lists one platform under update_platform_key(), always pointing at /package. Its
  // signature field is the base64 of the whole .minisig text.
  void set_feed(const std::string& version, const std::string& signature) {
    nlohmann::json feed = {
        {"version", version},
        {"notes", "fixes"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{update_platform_key(), {{"url", url("/package")}, {"signature", base64(signature)}}}}}};
    feed_ = feed.dump();
  }

  // The current version is 2.18.11, so the default feed's 2.19.0 counts as newer. The public key
  // is the base64 of the whole .pub file.
  Updater updater(const std::string& pub = "key.pub", const std::string& feed = "/latest.json") {
    UpdaterSettings settings;
    settings.endpoints = {url(feed)};
    settings.pubkey = base64(read_text(dir_ / pub));
    settings.current_version = "2.18.11";
    settings.target = target_.string();
    settings.platform = update_platform_key();
    return Updater(settings);
  }

  // Nothing replaced and nothing left beside the target.
  void expect_untouched() {
    // The target must keep its old content and be the only entry in its folder, so no partial or
    // temporary file was left.
    EXPECT_EQ(read_text(target_), "old program");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
  }

  tovelin::testing::ScratchFolder scratch_{"updater"};
  const fs::path dir_ = scratch_.path();
  fs::path target_;
  std::string package_;
  std::string served_package_;
  std::string signature_;
  std::string feed_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST_F(UpdaterTest, InstallsAVerifiedNewerRelease) {
  auto up = updater();
  auto found = up.check(30000ms);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "2.19.0");
  EXPECT_EQ((*found)->current_version, "2.18.11");
  EXPECT_EQ((*found)->body, "fixes");

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int finished = 0;
  // The three callbacks receive, in turn, the announced length, each chunk's size and the end of
  // the download.
  DownloadEvents events{[&](std::optional<std::uint64_t> length) { announced = length; },
                        [&](std::uint64_t chunk) { received += chunk; }, [&] { ++finished; }};
  auto package = up.download(**found, 120000ms, events);
  ASSERT_TRUE(package.ok()) << package.error();
  // The announced length and the sum of chunk sizes must both equal the package size, and the
  // finish callback must fire once.
  EXPECT_EQ(announced, package_.size());
  EXPECT_EQ(received, package_.size());
  EXPECT_EQ(finished, 1);
  expect_untouched();  // downloading writes nothing

  ASSERT_TRUE(up.install(*package).ok());
  EXPECT_EQ(read_text(target_), package_);
  // Masking with perms::all compares only the permission bits of the status.
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()),
            1)
      << "no temporary file is left";
}

TEST_F(UpdaterTest, LegacySignaturesVerifyToo) {
  // minisign's -l makes a legacy-format signature. Download must accept it like the default one.
  set_feed("2.19.0", sign("package", "key.sec", "tovelin 2.19.0 legacy", "-l"));
  auto up = updater();
  auto found = up.check(30000ms);
  ASSERT_TRUE(found.ok() && found->has_value());
  auto package = up.download(**found, 120000ms, {});
  ASSERT_TRUE(package.ok()) << package.error();
}

TEST_F(UpdaterTest, TheCurrentOrAnOlderVersionIsNoUpdate) {
  // Each value is equal to or older than 2.18.11: the v prefix is ignored, a pre-release ranks
  // below its release, and major 1 is below 2. All give an empty result, not an error.
  for (const char* version : {"2.18.11", "v2.18.11", "2.18.10", "2.18.11-beta.1", "1.99.99"}) {
    set_feed(version, signature_);
    auto found = updater().check(30000ms);
    ASSERT_TRUE(found.ok()) << version << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
  // A version that is not semantic makes check fail instead of reporting no update.
  set_feed("latest", signature_);
  auto bad = updater().check(30000ms);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("not a semantic version"), std::string::npos);
}

TEST_F(UpdaterTest, RefusesWhatDoesNotVerifyAndReplacesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* pubkey;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"tampered package", [this] { served_package_ = package_ + "!"; }, "key.pub",
       "signature does not verify"},
      {"wrong key", [] {}, "other.pub", "not with the configured key"},
      {"tampered trusted comment",
       [this] {
         std::string forged = signature_;
         // Replaces the 14 characters of "tovelin 2.19.0" in the .minisig text. The file signature
         // is left as it was, but the trusted comment no longer matches what was signed.
         forged.replace(forged.find("tovelin 2.19.0"), 14, "tovelin 9.99.9");
         set_feed("2.19.0", forged);
       },
       "key.pub", "trusted comment does not verify"},
      {"signed by another key",
       [this] { set_feed("2.19.0", sign("package", "other.sec", "tovelin 2.19.0")); }, "key.pub",
       "not with the configured key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // State is reset at the start of each case so an earlier case's tampering cannot leak into the
    // next.
    served_package_.clear();
    set_feed("2.19.0", signature_);
    c.arrange();
    auto up = updater(c.pubkey);
    auto found = up.check(30000ms);
    // Check must still find the release. Every refusal in these cases comes only from download.
    ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "" : found.error());
    auto package = up.download(**found, 120000ms, {});
    ASSERT_FALSE(package.ok());
    // Each refusal carries the common "update refused" text plus its case's specific reason.
    EXPECT_NE(package.error().find("update refused"), std::string::npos) << package.error();
    EXPECT_NE(package.error().find(c.error), std::string::npos) << package.error();
    expect_untouched();
  }
}

// The feed's version is not signed: a feed that serves an older signed package under a newer
// version must not roll the program back.
TEST_F(UpdaterTest, ThePackageMustBeSignedAsTheVersionTheFeedNames) {
  struct Case {
    const char* comment;
    const char* feed_version;
    bool installs;
  };
  const Case cases[] = {
      {"tovelin 2.19.0", "2.19.0", true},
      {"timestamp:1765000000\tfile:tovelin-2.19.0.AppImage", "v2.19.0", true},
      {"tovelin 2.18.5", "2.19.0", false},
      {"tovelin 12.19.0", "2.19.0", false},
      {"tovelin 2.19.0-beta.1", "2.19.0", false},
      {"tovelin 2.19.01", "2.19.0", false},
      {"tovelin 2.19.0.1", "2.19.0", false},
      {"no version at all", "2.19.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    set_feed(c.feed_version, sign("package", "key.sec", c.comment));
    auto up = updater();
    auto found = up.check(30000ms);
    ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "" : found.error());
    auto package = up.download(**found, 120000ms, {});
    EXPECT_EQ(package.ok(), c.installs) << (package.ok() ? "" : package.error());
    if (!package.ok()) {
      EXPECT_NE(package.error().find("does not name version"), std::string::npos)
          << package.error();
    }
    expect_untouched();
  }
  // A release found by an older check cannot be fetched once it is no longer newer.
  UpdateInfo stale;
  // The version equals the current 2.18.11, so download must refuse it for not being newer.
  stale.version = "2.18.11";
  stale.url = url("/package");
  stale.signature = sign("package", "key.sec", "tovelin 2.18.11");
  auto package = updater().download(stale, 120000ms, {});
  ASSERT_FALSE(package.ok());
  EXPECT_NE(package.error().find("is not newer than 2.18.11"), std::string::npos)
      << package.error();
}

TEST_F(UpdaterTest, TimeOutsAreClearErrors) {
  // The 300 ms limit expires during the handler's 1.5-second delay, and the error must name the
  // limit.
  auto slow = updater("key.pub", "/slow.json").check(300ms);
  ASSERT_FALSE(slow.ok());
  EXPECT_NE(slow.error().find("timed out after 300 ms"), std::string::npos) << slow.error();

  UpdateInfo info;
  info.version = "2.19.0";
  // Download of the slow address also hits the 300 ms limit before any bytes arrive, and the
  // target stays untouched.
  info.url = url("/slow.json");
  info.signature = base64(signature_);
  auto package = updater().download(info, 300ms, {});
  ASSERT_FALSE(package.ok());
  EXPECT_NE(package.error().find("timed out after 300 ms"), std::string::npos) << package.error();
  expect_untouched();
}

// The page-facing commands: a found update is held by id, progress goes to the asking page.
TEST_F(UpdaterTest, PagesCheckThenDownloadAndInstallWithProgress) {
  tovelin::platform::TaskPool tasks;
  tovelin::testing::FakeEvents events;
  ResourceTable resources;
  auto shared = std::make_shared<Updater>(updater());
  auto call = [&](const std::string& command, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<tovelin::Result<nlohmann::ordered_json>>>();
    auto future = promise->get_future();
    tovelin::platform::PageRequest request{
        "main", "plugin:updater|" + command, std::move(args),
        [promise](tovelin::Result<nlohmann::ordered_json> answer) {
          promise->set_value(std::move(answer));
        }};
    // Each page command runs through run_updater_command with the shared task pool, event sink,
    // resource table and updater. The answer arrives through the request's callback.
    run_updater_command({tasks, events, resources, shared}, command, std::move(request));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  };

  auto found = call("check", {{"timeout", 30000}});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value()["version"], "2.19.0");
  EXPECT_EQ(found.value()["currentVersion"], "2.18.11");
  // rid is the id under which the found update is held in the resource table for the later
  // commands.
  const auto rid = found.value()["rid"].get<std::int64_t>();

  // Install before any download is refused, as are an unknown rid and a negative timeout.
  auto early = call("install", {{"rid", rid}});
  ASSERT_FALSE(early.ok());
  EXPECT_NE(early.error().find("has not been downloaded"), std::string::npos);
  EXPECT_FALSE(call("install", {{"rid", rid + 100}}).ok());
  EXPECT_FALSE(call("download", {{"rid", rid}, {"timeout", -5}}).ok());

  // download_and_install sends progress to the asking page "main" under the event name given in
  // onEvent.
  auto installed =
      call("download_and_install", {{"rid", rid}, {"timeout", 120000}, {"onEvent", "progress-1"}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(target_), package_);

  std::lock_guard lock(events.mutex);
  // There must be at least a Started, a Progress and a Finished event.
  ASSERT_GE(events.sent.size(), 3u);
  std::uint64_t received = 0;
  for (const auto& sent : events.sent) {
    EXPECT_EQ(sent.target, std::optional<std::string>("main"));
    EXPECT_EQ(sent.name, "progress-1");
    if (sent.payload["event"] == "Progress")
      received += sent.payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(events.sent.front().payload["event"], "Started");
  EXPECT_EQ(events.sent.front().payload["data"]["contentLength"], package_.size());
  EXPECT_EQ(events.sent.back().payload["event"], "Finished");
  // The first event announces the package size, the last is Finished, and the Progress chunk
  // lengths add up to the size.
  EXPECT_EQ(received, package_.size());
}

TEST(UpdaterSettings, FeedsAndPackagesTravelOverHttpsOrStayOnThisMachine) {
  // HTTPS is allowed to any host and plain HTTP only to loopback hosts. Other schemes and text
  // that is no address are refused.
  EXPECT_TRUE(check_fetch_address("https://example.com/latest.json").ok());
  EXPECT_TRUE(check_fetch_address("http://127.0.0.1:8080/latest.json").ok());
  EXPECT_TRUE(check_fetch_address("http://localhost/latest.json").ok());
  for (const char* refused : {"http://example.com/latest.json", "file:///etc/passwd",
                              "ftp://127.0.0.1/x", "not an address"}) {
    EXPECT_FALSE(check_fetch_address(refused).ok()) << refused;
  }
}

TEST(UpdaterSettings, TheBuiltInKeyIsAMinisignPublicKey) {
  const std::string pubkey = tovelin_lib::update_feed_settings()["pubkey"].get<std::string>();
  // The built-in key text is 152 characters and must parse as a minisign public key, whose id is
  // compared in its text form.
  EXPECT_EQ(pubkey.size(), 152u);
  auto key = parse_minisign_public_key(pubkey);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "922442F2BB228464");
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad).ok()) << bad;
  }
}

TEST(UpdaterSettings, VersionsCompareAsSemanticVersions) {
  // compare_versions gives 1, 0 or -1 and ignores a leading v. A pre-release ranks below its
  // release, and numbers compare numerically (10 above 9). A two-part version yields nullopt.
  EXPECT_EQ(compare_versions("2.19.0", "2.18.11"), 1);
  EXPECT_EQ(compare_versions("v2.18.11", "2.18.11"), 0);
  EXPECT_EQ(compare_versions("2.18.11-rc.1", "2.18.11"), -1);
  EXPECT_EQ(compare_versions("10.0.0", "9.99.99"), 1);
  EXPECT_EQ(compare_versions("2.18", "2.18.11"), std::nullopt);
}

}  // namespace
