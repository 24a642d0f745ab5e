// Room checks against real file systems: a full tmpfs, a tmpfs with too little room and a
// read-only one (mounting needs root; without it those cases are skipped, and said so).
#include "platform/storage_check.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tovelin::platform::can_store;
using tovelin::platform::do_without_unstorable_shader_cache;
using tovelin::platform::shader_cache_folder;

// A tmpfs of its own for one case, unmounted when the case ends.
class Tmpfs {
 public:
  // Creates the mount point and then tries the mount; mounting needs root, so callers check
  // mounted() and skip the case when it fails.
  Tmpfs(const fs::path& at, const std::string& options, unsigned long flags = 0) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~Tmpfs() {
    // A lazy detach unmounts even while files inside are still open, so a case never leaves the
    // mount behind.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Writes zeros until the file system says it is full.
void fill(const fs::path& folder) {
  std::ofstream file(folder / "filler", std::ios::binary);
  const std::string block(4096, '\0');
  // Each 4 KiB block is flushed, so a lack of room shows up on that write and stops the loop
  // there.
  while (file.write(block.data(), static_cast<std::streamsize>(block.size())) && file.flush()) {
  }
}

// The variables Mesa reads, set for one case and restored after it.
class Environment {
 public:
  // Saves the six variables. Those named in values are set, and the rest are unset, except HOME,
  // which is left as it was so that an unset HOME never leaks in.
  explicit Environment(const std::map<std::string, std::string>& values) {
    for (const char* name :
         {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
          "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME", "HOME"}) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (auto it = values.find(name); it != values.end()) {
        ::setenv(name, it->second.c_str(), 1);
      } else if (std::string(name) != "HOME") {
        ::unsetenv(name);
      }
    }
  }
  // Restores each saved variable, unsetting those that were unset before, so cases do not see each
  // other's environment.
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Each case gets its own folder named after its index in the table. Cases with mount options mount
// a tmpfs over that folder, and a case that cannot mount prints a note and is skipped.
TEST(CanStore, AnswersWhetherTheRoomIsThereNow) {
  tovelin::testing::ScratchFolder scratch("room");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path root = scratch.path();
  // A plain file, used below as a path component so that making folders under it fails.
  std::ofstream(root / "a-file") << "x";
  constexpr std::size_t kTwoMiB = 2 * 1024 * 1024;
  struct Case {
    const char* name;
    std::string mount_options;  // empty: the scratch folder's own file system
    unsigned long flags;
    bool full;
    std::string folder;  // below the case's root
    std::size_t bytes;
    std::string refusal;  // empty: the room is there
  };
  // A success must leave the folder created and empty. A refusal must name both the system's
  // reason and the folder.
  const Case cases[] = {
      {"a writable folder", "", 0, false, "plain", kTwoMiB, ""},
      {"a folder still to be made", "", 0, false, "new/nested/folder", kTwoMiB, ""},
      {"a folder below a file", "", 0, false, "../a-file/below", 1, "Not a directory"},
      {"a full tmpfs", "size=256k", 0, true, "cache", 1, "No space left on device"},
      {"a tmpfs with too little room", "size=1m", 0, false, "cache", kTwoMiB,
       "No space left on device"},
      {"a read-only tmpfs", "size=1m", MS_RDONLY, false, "", 1, "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path case_root = root / (std::string("case-") + std::to_string(&c - cases));
    fs::create_directories(case_root);
    // Declared inside the loop, so each case's tmpfs is unmounted before the next case starts.
    std::optional<Tmpfs> tmpfs;
    if (!c.mount_options.empty()) {
      tmpfs.emplace(case_root, c.mount_options, c.flags);
      if (!tmpfs->mounted()) {
        std::printf("skipped (cannot mount a tmpfs here): %s\n", c.name);
        continue;
      }
      if (c.full) fill(case_root);
    }
    // "../a-file/below" normalises to root/a-file/below, a path under the plain file.
    const fs::path folder = (case_root / c.folder).lexically_normal();
    auto room = can_store(folder.string(), c.bytes);
    if (c.refusal.empty()) {
      ASSERT_TRUE(room.ok()) << room.error();
      EXPECT_TRUE(fs::is_directory(folder));
      // can_store writes a probe to check for room, and the probe must be removed again
      // afterwards.
      EXPECT_TRUE(fs::is_empty(folder)) << "the probe is removed again";
    } else {
      ASSERT_FALSE(room.ok());
      EXPECT_NE(room.error().find(c.refusal), std::string::npos) << room.error();
      EXPECT_NE(room.error().find(folder.string()), std::string::npos) << room.error();
    }
  }
}

// MESA_SHADER_CACHE_DIR takes precedence over MESA_GLSL_CACHE_DIR, which takes precedence over
// XDG_CACHE_HOME, which takes precedence over the account's home folder plus .cache. Each choice
// gets mesa_shader_cache appended, and a disable value of true, 1, Yes or y in either disable
// variable gives an empty result.
TEST(ShaderCacheFolder, FollowsMesasOwnOrder) {
  // The account's home comes from the password database and not from $HOME, which the second case
  // changes to show that it is ignored.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string account_cache = std::string(account->pw_dir) + "/.cache/mesa_shader_cache";
  struct Case {
    std::map<std::string, std::string> environment;
    std::string folder;
  };
  const Case cases[] = {
      {{}, account_cache},
      {{{"HOME", "/elsewhere"}}, account_cache},  // Mesa asks the account, not $HOME
      {{{"XDG_CACHE_HOME", "/x"}}, "/x/mesa_shader_cache"},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_GLSL_CACHE_DIR", "/g"}}, "/g/mesa_shader_cache"},
      {{{"MESA_GLSL_CACHE_DIR", "/g"}, {"MESA_SHADER_CACHE_DIR", "/s"}}, "/s/mesa_shader_cache"},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "false"}}, "/x/mesa_shader_cache"},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "true"}}, ""},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "1"}}, ""},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DISABLE", "Yes"}}, ""},
      {{{"XDG_CACHE_HOME", "/x"}, {"MESA_GLSL_CACHE_DISABLE", "y"}}, ""},
  };
  for (const Case& c : cases) {
    Environment environment(c.environment);
    EXPECT_EQ(shader_cache_folder(), c.folder) << ::testing::PrintToString(c.environment);
  }
}

// Mounts and fills a small tmpfs as an unstorable cache home. A roomy cache home must leave
// MESA_SHADER_CACHE_DISABLE unset and print nothing, while the full one must set it to "true" and
// say why on standard error.
TEST(ShaderCache, IsSwitchedOffOnlyWhereItCannotBeStored) {
  tovelin::testing::ScratchFolder scratch("shader-cache");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path full = scratch.path() / "full";
  Tmpfs tmpfs(full, "size=256k");
  // Without root the tmpfs cannot be mounted, so the whole test is skipped.
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  fill(full);
  struct Case {
    fs::path cache_home;
    const char* disable;  // MESA_SHADER_CACHE_DISABLE afterwards
    const char* message;  // on standard error
  };
  const Case cases[] = {
      {scratch.path() / "roomy", nullptr, ""},
      {full, "true", "Tovelin: the graphics shader cache cannot be stored (cannot store in "},
  };
  for (const Case& c : cases) {
    Environment environment({{"XDG_CACHE_HOME", c.cache_home.string()}});
    ::testing::internal::CaptureStderr();
    do_without_unstorable_shader_cache();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const char* disable = std::getenv("MESA_SHADER_CACHE_DISABLE");
    if (c.disable == nullptr) {
      EXPECT_EQ(disable, nullptr) << c.cache_home;
      EXPECT_EQ(said, "");
    } else {
      ASSERT_NE(disable, nullptr) << c.cache_home;
      EXPECT_STREQ(disable, c.disable);
      // rfind with position 0 only finds a match at the very start, so this checks that the
      // message begins with the expected text.
      EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
      EXPECT_NE(said.find("running without it.\n"), std::string::npos) << said;
    }
  }
}

}  // namespace
