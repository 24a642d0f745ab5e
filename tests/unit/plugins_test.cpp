// Launch at login and shell open, without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/plugins/autostart.hpp"
#include "platform/plugins/host.hpp"
#include "platform/plugins/shell.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovelin::platform::plugins;

using tovelin::testing::read_text;

// Points XDG_CONFIG_HOME at a scratch folder for each test, so autostart entries are written there
// and not to the real user config, then restores the variable.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Remembers whether the variable was set at all, so TearDown can unset it rather than leave an
    // empty value behind.
    if (old) saved_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // scratch_ is declared before dir_, so it is constructed first and dir_ can copy its path.
  tovelin::testing::ScratchFolder scratch_{"autostart"};
  const fs::path dir_ = scratch_.path();
  std::optional<std::string> saved_;
};

TEST_F(Autostart, EnablingWritesAValidEntryAndDisablingRemovesIt) {
  const fs::path entry = dir_ / "config" / "autostart" / "Tovelin.desktop";
  // The entry lives at $XDG_CONFIG_HOME/autostart/<name>.desktop.
  EXPECT_EQ(autostart_path("Tovelin"), entry.string());
  EXPECT_FALSE(autostart_enabled("Tovelin"));
  // Disabling when no entry exists must succeed, so callers need not check first.
  EXPECT_TRUE(disable_autostart("Tovelin").ok()) << "disabling what is off is fine";

  // Covers a plain path, non-ASCII UTF-8, and a path with a space, a percent sign and a dollar
  // sign that Exec quoting must handle.
  for (const std::string executable :
       {"/usr/bin/tovelin", "/opt/托维林/tovelin", "/opt/My Apps/100%/tovelin$x"}) {
    SCOPED_TRACE(executable);
    ASSERT_TRUE(enable_autostart({"Tovelin", executable, kAutostartArguments}).ok());
    EXPECT_TRUE(autostart_enabled("Tovelin"));
    const std::string text = read_text(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Tovelin\n"), std::string::npos);
    EXPECT_NE(text.find(" --minimized\n"), std::string::npos) << text;
    // Runs the system desktop-file-validate tool on the written entry; its output goes to a log
    // that is printed when validation fails.
    const std::string validate = "desktop-file-validate '" + entry.string() + "' > " +
                                 (dir_ / "validate.log").string() + " 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << read_text(dir_ / "validate.log") << text;
  }
  // Only the last executable remains in the entry. Inside the quoted Exec value "%" is doubled and
  // "$" gets a backslash, which is itself doubled in the file.
  EXPECT_NE(read_text(entry).find(R"(Exec="/opt/My Apps/100%%/tovelin\\$x" --minimized)"),
            std::string::npos)
      << read_text(entry);

  ASSERT_TRUE(disable_autostart("Tovelin").ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart_enabled("Tovelin"));
  // Only absolute executable paths are accepted.
  EXPECT_FALSE(enable_autostart({"Tovelin", "relative/tovelin", kAutostartArguments}).ok());
}

TEST_F(Autostart, PathsAnEntryCannotHoldAreRefused) {
  const fs::path entry = dir_ / "config" / "autostart" / "Tovelin.desktop";
  struct Case {
    std::string executable;
    std::string reason;
  };
  // Each executable is refused with a message naming the reason, and no entry file may be left
  // behind.
  const Case cases[] = {
      {"/opt/tovelin\nX-Injected=true", "control character"},
      {"/opt/tove\rlin", "control character"},
      {"/opt/tove\tlin", "control character"},
      {"/opt/tove\x7flin", "control character"},
      {"/opt/tove\x1blin", "control character"},
      // A desktop entry is UTF-8 text and Exec has no escape for other bytes.
      {"/opt/tov\xe9lin/tovelin", "not valid UTF-8"},  // Latin-1
      {"/opt/\xff\xfe/tovelin", "not valid UTF-8"},
      {"/opt/\xe6\x89/tovelin", "not valid UTF-8"},  // a cut-off sequence
  };
  for (const Case& c : cases) {
    auto enabled = enable_autostart({"Tovelin", c.executable, kAutostartArguments});
    ASSERT_FALSE(enabled.ok()) << c.executable;
    EXPECT_NE(enabled.error().find(c.reason), std::string::npos) << enabled.error();
    EXPECT_FALSE(fs::exists(entry));
  }
}

// Only http, https (with the scheme in any case) and mailto with an address pass. Other schemes,
// bare commands, an empty host, a space, a newline, an empty string and a leading option are
// refused.
TEST(ShellOpen, OnlyWebAndMailAddressesPass) {
  for (const char* address :
       {"https://www.notion.so/my-integrations", "http://127.0.0.1:8765/kanban.json",
        "HTTPS://example.com", "mailto:someone@example.com"}) {
    auto checked = checked_open_address(address);
    EXPECT_TRUE(checked.ok()) << address << ": " << (checked.ok() ? "" : checked.error());
  }
  for (const char* address :
       {"file:///bin/sh", "/usr/bin/xterm", "xterm", "javascript:alert(1)",
        "tovelin://localhost/index.html", "smb://host/share", "https://", "https://example.com/a b",
        "https://example.com/\n", "mailto:", "", "-e https://example.com"}) {
    EXPECT_FALSE(checked_open_address(address).ok()) << address;
  }
}

// Normalisation is purely lexical: ".." at the root is dropped, leading ".." of a relative path is
// kept, and an empty result becomes ".".
TEST(PathGroup, NormalizesLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},       {"a/b/../c", "a/c"},         {"/a/./b//c/", "/a/b/c"},
      {"/../x", "/x"}, {"../a/../../b", "../../b"}, {"./", "."}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

}  // namespace
