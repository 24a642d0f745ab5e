/*
 * Checks the permission table for page commands against the permission manifests and the app's
 * capability. It pins the manifests' command and permission counts and checks that
 * permission_table() equals what resolve_permissions computes from them. It also pins how many
 * keys each plugin group has, which keys check_permission allows for every window, and that the
 * built app context carries the same table. Keys take the form "plugin:group|command", each
 * mapping to grants that list windows.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/context/context.hpp"
#include "lib/context/permissions.hpp"

namespace {

using tovelin::platform::check_permission;
using tovelin_lib::permission_manifests;
using tovelin_lib::permission_table;

// Compared as a vector, so every grant must name exactly these five windows in this order.
const char* const kWindows[] = {"main", "pet", "fab-menu", "notepad", "quick"};

std::string group_of(const std::string& key) {
  // Takes the text between the 7-character prefix and the '|': "plugin:window|hide" has '|' at
  // index 13, so substr(7, 6) gives "window".
  return key.substr(7, key.find('|') - 7);  // after "plugin:"
}

TEST(PermissionTable, ManifestsHold177CommandsAnd354Permissions) {
  const auto& manifests = permission_manifests();
  // The 14 command counts below add up to 177; 354 is twice that.
  ASSERT_EQ(manifests.size(), 14u);
  std::map<std::string, std::size_t> commands;
  std::size_t permissions = 0;
  for (const auto& manifest : manifests) {
    commands[manifest.name] = manifest.commands.size();
    auto names = tovelin_lib::manifest_permissions(manifest);
    permissions += names.size();
    // A name repeated within one manifest makes the set smaller than the list.
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << manifest.name << " repeats a command";
  }
  const std::map<std::string, std::size_t> expected = {
      {"autostart", 3},  {"core", 0},          {"core:app", 15},    {"core:event", 4},
      {"core:image", 5}, {"core:menu", 22},    {"core:path", 8},    {"core:resources", 1},
      {"core:tray", 12}, {"core:webview", 18}, {"core:window", 78}, {"process", 2},
      {"shell", 5},      {"updater", 4}};
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(permissions, 354u);
}

TEST(PermissionTable, BuildDataEqualsTheResolvedGrant) {
  auto resolved =
      tovelin_lib::resolve_permissions(permission_manifests(), tovelin_lib::app_capability());
  // Keeps the prepared table from drifting away from the manifests and the capability they are
  // resolved against.
  EXPECT_EQ(permission_table(), resolved);
}

TEST(PermissionTable, Holds112KeysEachGrantedToTheFiveWindows) {
  auto table = permission_table();
  // The group counts below add up to 112; window has 38 keys, although its manifest lists 78
  // commands.
  EXPECT_EQ(table.size(), 112u);
  std::map<std::string, int> per_group;
  for (const auto& [key, grants] : table) {
    ++per_group[group_of(key)];
    ASSERT_FALSE(grants.empty()) << key;
    for (const auto& grant : grants) {
      // Every grant is local and limited by window only, with no webview list.
      EXPECT_TRUE(grant.local) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      EXPECT_EQ(grant.windows, std::vector<std::string>(std::begin(kWindows), std::end(kWindows)))
          << key;
    }
  }
  const std::map<std::string, int> expected = {
      {"window", 38}, {"menu", 22},     {"tray", 12},   {"app", 8},     {"path", 8},
      {"image", 5},   {"event", 4},     {"webview", 4}, {"updater", 4}, {"autostart", 3},
      {"process", 2}, {"resources", 1}, {"shell", 1}};
  EXPECT_EQ(per_group, expected);
}

TEST(PermissionTable, EveryWindowGetsTheGrantedAndNothingElse) {
  auto table = permission_table();
  const char* const granted[] = {"plugin:window|hide",
                                 "plugin:window|set_size",
                                 "plugin:window|set_position",
                                 "plugin:event|listen",
                                 "plugin:event|emit_to",
                                 "plugin:shell|open",
                                 "plugin:updater|download_and_install",
                                 "plugin:process|restart"};
  const char* const refused[] = {"plugin:window|set_always_on_top",
                                 "plugin:window|set_ignore_cursor_events",
                                 "plugin:window|create",
                                 "plugin:window|center",
                                 "plugin:window|set_title",
                                 "plugin:webview|create_webview_window",
                                 "plugin:webview|print",
                                 "plugin:app|app_hide",
                                 "plugin:app|set_app_theme",
                                 "plugin:shell|execute",
                                 "plugin:shell|spawn",
                                 "plugin:shell|kill",
                                 "plugin:shell|stdin_write",
                                 "plugin:window|nope",
                                 "plugin:window",
                                 "get_platform"};
  for (const char* window : kWindows) {
    for (const char* key : granted) EXPECT_TRUE(check_permission(table, key, window).ok()) << key;
    // The refused keys include ungranted commands of granted groups, an unknown command, a key
    // with no '|' and a plain command; each error must quote the key.
    for (const char* key : refused) {
      auto answer = check_permission(table, key, window);
      ASSERT_FALSE(answer.ok()) << key << " from " << window;
      EXPECT_NE(answer.error().find(key), std::string::npos) << answer.error();
    }
  }
  // A granted key is still refused for a window label outside the five.
  EXPECT_FALSE(check_permission(table, "plugin:window|hide", "fab").ok()) << "no such window";
}

TEST(PermissionTable, TheContextCarriesIt) {
  auto context = tovelin_lib::build_app_context(tovelin_lib::AssetCatalogue::embedded());
  // The context built from the embedded assets must carry exactly the same table in
  // config.permissions.
  EXPECT_EQ(context.config.permissions, permission_table());
}

}  // namespace
