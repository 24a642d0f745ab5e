/*
 * Pins the window table and app context as built. Each expected row is matched to the table entry
 * at the same index and compared field by field, with settings common to every window asserted per
 * row. The app identity and the single updater plugin's settings are checked against fixed values.
 */
#include <gtest/gtest.h>

#include "lib/context/context.hpp"

namespace {

TEST(WindowTable, FiveWindowsAsBuilt) {
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    double width, height;
    bool visible, resizable, center, on_top, skip_taskbar;
  };
  // Order matters because rows are matched by index: only the first window is resizable and
  // centred, and only the second starts visible.
  const Row expected[] = {
      {"main", "/index.html", "Tovelin", 360, 540, false, true, true, false, false},
      {"pet", "/pet.html", "Tovelin Pet", 200, 200, true, false, false, true, true},
      {"fab-menu", "/menu.html", "Tovelin Menu", 220, 340, false, false, false, true, true},
      {"notepad", "/notepad.html", "Tovelin Notepad", 280, 360, false, false, false, true, true},
      {"quick", "/quick.html", "Tovelin Quick", 300, 380, false, false, false, true, true},
  };
  auto table = tovelin_lib::window_table();
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& w = table[i];
    const Row& e = expected[i];
    SCOPED_TRACE(e.label);
    EXPECT_EQ(w.label, e.label);
    EXPECT_EQ(w.url, e.url);
    EXPECT_EQ(w.title, e.title);
    EXPECT_EQ(w.size.width, e.width);
    EXPECT_EQ(w.size.height, e.height);
    EXPECT_EQ(w.visible, e.visible);
    EXPECT_EQ(w.resizable, e.resizable);
    EXPECT_EQ(w.center, e.center);
    EXPECT_EQ(w.always_on_top, e.on_top);
    EXPECT_EQ(w.skip_taskbar, e.skip_taskbar);
    // Every window shares these settings, so they are asserted in each row instead of being listed
    // in the table.
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_TRUE(w.focus);
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_FALSE(w.incognito);
    EXPECT_NE(w.title.find("Tovelin"), std::string::npos);
    // Only the first window has size bounds; the checks after the loop read its minimum and
    // maximum directly.
    EXPECT_EQ(w.min_size.has_value(), i == 0);
  }
  EXPECT_EQ(table[0].min_size->width, 300);
  EXPECT_EQ(table[0].min_size->height, 420);
  EXPECT_EQ(table[0].max_size->width, 420);
  EXPECT_EQ(table[0].max_size->height, 680);
}

TEST(AppContext, IdentityAndUpdaterSettings) {
  auto context = tovelin_lib::build_app_context(tovelin_lib::AssetCatalogue::embedded());
  EXPECT_EQ(context.config.identity.product_name, "Tovelin");
  EXPECT_EQ(context.config.identity.version, "2.18.11");
  EXPECT_EQ(context.config.identity.identifier, "com.tovelin.app");
  // The updater is the only plugin and has exactly two keys: one endpoint and a public key, whose
  // value is not checked.
  ASSERT_EQ(context.config.plugins.size(), 1u);
  const auto& updater = context.config.plugins.at("updater");
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_TRUE(updater.contains("pubkey"));
  EXPECT_EQ(context.config.default_window_icon.width, 32);
}

}  // namespace
