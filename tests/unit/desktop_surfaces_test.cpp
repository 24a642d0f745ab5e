/*
 * Tests the desktop-surface survey: make_surface turning one window's physical rectangle into a
 * logical surface or refusing it, JSON output of surfaces and responses, collect merging a
 * collector sample with the app's own windows, the millisecond clock, the text helpers and the X11
 * desktop filter. collect is fed a SurveySources from sources_with. Its collector returns a fixed
 * answer and records the scale it got, and its clock returns a fixed stamp, so every result is
 * exact.
 */
#include "desktop_surfaces/desktop_surfaces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop_surfaces/text.hpp"
#include "desktop_surfaces/x11_collector.hpp"
#include "support/white_space.hpp"

namespace {

namespace ds = tovelin_lib::desktop_surfaces;
using ds::DesktopSurface;
using ds::DesktopSurfaceResponse;
using ds::OwnWindow;
using ds::SurfaceCapability;
using ds::SurfaceKind;

struct Rect {
  double x, y, width, height;
};

// One make_surface case; logical is the expected rectangle after dividing by the scale, or nullopt
// when the window must be refused.
struct SurfaceCase {
  const char* name;
  std::string app;
  std::optional<std::string> title;
  Rect physical;
  double scale;
  std::optional<Rect> logical;  // nullopt: refused
};

TEST(MakeSurface, FiltersAndScalesInTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect big{10, 20, 800, 600};
  // The product name matches in any case, in app or title, while shell names match only exactly.
  // Privacy keywords match inside longer text, and the Kelvin-sign case shows the lowering is
  // Unicode-aware. A keyword after an embedded NUL is still found. Unicode white space makes a
  // name blank, but a zero-width space does not.
  const std::vector<SurfaceCase> cases = {
      {"a plain window", "Editor", "Editor", big, 1, big},
      {"product name in capitals", "TOVELIN", "TOVELIN", big, 1, std::nullopt},
      {"product name in mixed case", "My ToVeLiN notes", std::nullopt, big, 1, std::nullopt},
      {"product name in the title only", "Notes", "Tovelin Quick", big, 1, std::nullopt},
      {"exact shell name", "Dock", std::nullopt, big, 1, std::nullopt},
      {"another exact shell name", "Program Manager", std::nullopt, big, 1, std::nullopt},
      {"shell name in other case", "dock", std::nullopt, big, 1, big},
      {"shell name after a blank", " Dock", std::nullopt, big, 1, big},
      {"shell name before a blank", "Dock ", std::nullopt, big, 1, big},
      {"Bank with a capital B", "My Bank - Statements", "My Bank - Statements", big, 1,
       std::nullopt},
      {"微信支付 among other characters", "打开微信支付收款码", "打开微信支付收款码", big, 1,
       std::nullopt},
      {"keyword in the title only", "Browser", "Private Browsing", big, 1, std::nullopt},
      {"keyword across the app and title join", "WeChat", "Pay", big, 1, std::nullopt},
      {"Kelvin sign lower-cases to k", "\u212AEEPER", std::nullopt, big, 1, std::nullopt},
      {"keyword behind a NUL", "Editor", std::string("x\0Bank", 6), big, 1, std::nullopt},
      {"keyword-like but not a keyword", "Banquet planner", "Banquet planner", big, 1, big},
      {"scale 2 keeps 300 x 200",
       "Editor",
       std::nullopt,
       {100, 50, 300, 200},
       2,
       Rect{50, 25, 150, 100}},
      {"scale 2 drops 200 x 150", "Editor", std::nullopt, {100, 50, 200, 150}, 2, std::nullopt},
      {"exactly 120 x 80", "Editor", std::nullopt, {0, 0, 120, 80}, 1, Rect{0, 0, 120, 80}},
      {"just under 120 wide", "Editor", std::nullopt, {0, 0, 119.9, 80}, 1, std::nullopt},
      {"just under 80 high", "Editor", std::nullopt, {0, 0, 120, 79.9}, 1, std::nullopt},
      {"exactly 10000 x 10000",
       "Editor",
       std::nullopt,
       {0, 0, 10000, 10000},
       1,
       Rect{0, 0, 10000, 10000}},
      {"10000.5 wide", "Editor", std::nullopt, {0, 0, 10000.5, 500}, 1, std::nullopt},
      {"10000.5 high", "Editor", std::nullopt, {0, 0, 500, 10000.5}, 1, std::nullopt},
      {"scale 0 counts as 1", "Editor", std::nullopt, big, 0, big},
      {"negative scale counts as 1", "Editor", std::nullopt, big, -2, big},
      {"NaN scale counts as 1", "Editor", std::nullopt, big, nan, big},
      {"negative screen position",
       "Editor",
       std::nullopt,
       {-1920, -40, 800, 600},
       2,
       Rect{-960, -20, 400, 300}},
      {"blank name", "   ", std::nullopt, big, 1, std::nullopt},
      {"Unicode blank name", "\u3000\u00a0\t\u2028", std::nullopt, big, 1, std::nullopt},
      {"zero-width space is not white space", "\u200b", std::nullopt, big, 1, big},
      {"X11 Window", "X11 Window", std::nullopt, big, 1, big},
  };
  // Every call passes id "x11:42", focused true and z-index 7, which a kept surface must carry
  // unchanged along with app and title.
  for (const auto& c : cases) {
    auto surface = ds::make_surface("x11:42", c.app, c.title, c.physical.x, c.physical.y,
                                    c.physical.width, c.physical.height, true, c.scale, 7);
    // The logical size must lie from 120 x 80 to 10000 x 10000, both ends included. {100, 50, 300,
    // 200} at scale 2 becomes {50, 25, 150, 100}, but 200 x 150 shrinks to 100 x 75 and is
    // refused. A zero, negative or NaN scale counts as 1.
    ASSERT_EQ(surface.has_value(), c.logical.has_value()) << c.name;
    if (!surface) continue;
    EXPECT_EQ(surface->x, c.logical->x) << c.name;
    EXPECT_EQ(surface->y, c.logical->y) << c.name;
    EXPECT_EQ(surface->width, c.logical->width) << c.name;
    EXPECT_EQ(surface->height, c.logical->height) << c.name;
    EXPECT_EQ(surface->id, "x11:42") << c.name;
    EXPECT_EQ(surface->app, c.app) << c.name;
    EXPECT_EQ(surface->title, c.title) << c.name;
    EXPECT_EQ(surface->kind, SurfaceKind::ExternalWindow) << c.name;
    EXPECT_TRUE(surface->focused) << c.name;
    EXPECT_EQ(surface->zIndex, 7) << c.name;
  }
}

// Only the ASCII letters of each keyword are upper-cased, and the keyword is wrapped in longer
// text. Refusal must therefore be case-insensitive and by substring, whether app and title share
// the text or only the title holds it.
TEST(MakeSurface, EveryPrivacyKeywordInsideALongerTitleIsRefused) {
  for (std::string_view keyword : ds::PRIVACY_KEYWORDS) {
    std::string upper(keyword);
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    const std::string title = "Work - " + upper + " - Browser";
    EXPECT_FALSE(ds::make_surface("x11:1", title, title, 0, 0, 800, 600, false, 1, 0)) << keyword;
    EXPECT_FALSE(ds::make_surface("x11:1", "Browser", title, 0, 0, 800, 600, false, 1, 0))
        << keyword;
  }
  EXPECT_TRUE(
      ds::make_surface("x11:1", "Work - Browser", "  Work - Browser  ", 0, 0, 800, 600, false, 1, 0)
          ->title == "  Work - Browser  ")
      << "titles are kept untrimmed";
}

// ordered_json keeps the keys in declaration order, and doubles are written with a decimal point
// even when whole.
TEST(SurfaceJson, KeysInDeclarationOrderAndAbsentOptionalsLeftOut) {
  DesktopSurface titled{"x11:5", "Editor", "Editor", SurfaceKind::ExternalWindow, 50, 25.5, 150,
                        100,     true,     3};
  EXPECT_EQ(nlohmann::ordered_json(titled).dump(),
            R"({"id":"x11:5","app":"Editor","title":"Editor","kind":"external-window",)"
            R"("x":50.0,"y":25.5,"width":150.0,"height":100.0,"focused":true,"zIndex":3})");

  // The untitled surface shows that an absent title leaves out the "title" key rather than writing
  // null; an absent reason is left out the same way.
  DesktopSurface untitled{
      "x11:6", "X11 Window", std::nullopt, SurfaceKind::ExternalWindow, 0, 0, 120, 80, false, 0};
  DesktopSurface own{
      "tovelin:main", "Tovelin", "main", SurfaceKind::TovelinWindow, -10, 0, 360, 540,
      false,          10000};
  DesktopSurfaceResponse full{{untitled, own}, 1700000000123, SurfaceCapability::Full, {}};
  EXPECT_EQ(nlohmann::ordered_json(full).dump(),
            R"({"surfaces":[{"id":"x11:6","app":"X11 Window","kind":"external-window",)"
            R"("x":0.0,"y":0.0,"width":120.0,"height":80.0,"focused":false,"zIndex":0},)"
            R"({"id":"tovelin:main","app":"Tovelin","title":"main","kind":"tovelin-window",)"
            R"("x":-10.0,"y":0.0,"width":360.0,"height":540.0,"focused":false,"zIndex":10000}],)"
            R"("sampledAtMs":1700000000123,"capability":"full"})");

  // A degraded response writes its reason last, after capability.
  DesktopSurfaceResponse degraded{{}, 0, SurfaceCapability::Degraded, "no display"};
  EXPECT_EQ(nlohmann::ordered_json(degraded).dump(),
            R"({"surfaces":[],"sampledAtMs":0,"capability":"degraded","reason":"no display"})");
  EXPECT_EQ(ds::to_text(SurfaceCapability::None), "none");
}

// A test surface whose id is "x11:" plus the index and whose z-index equals the index; width and
// app can be varied to hit the size and blank-name rules.
DesktopSurface external(int index, double width = 800, std::string app = "Editor") {
  return {"x11:" + std::to_string(index),
          std::move(app),
          std::nullopt,
          SurfaceKind::ExternalWindow,
          0,
          0,
          width,
          600,
          false,
          index};
}

// answer is captured by value; seen_scale, when given, must outlive every collect call made with
// these sources.
ds::SurveySources sources_with(DesktopSurfaceResponse answer, double* seen_scale = nullptr,
                               std::uint64_t stamp = 777) {
  return {[answer, seen_scale](double scale) {
            if (seen_scale) *seen_scale = scale;
            return answer;
          },
          [stamp] { return stamp; }};
}

std::vector<std::string> ids(const DesktopSurfaceResponse& response) {
  std::vector<std::string> out;
  for (const auto& s : response.surfaces) out.push_back(s.id);
  return out;
}

// The cap of 24 covers the whole list. With 30 external surfaces the first 24 in collector order
// fill it and both own windows are cut; with 3, the own windows follow them.
TEST(Collect, CapsAtTwentyFourBottomMostFirstAndOwnWindowsLast) {
  DesktopSurfaceResponse thirty{{}, 1, SurfaceCapability::Full, {}};
  for (int i = 0; i < 30; ++i) thirty.surfaces.push_back(external(i));
  const std::vector<OwnWindow> own = {{"main", 0, 0, 360, 540, false},
                                      {"quick", 0, 0, 300, 380, true}};

  auto capped = ds::collect(1, own, sources_with(thirty));
  ASSERT_EQ(capped.surfaces.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(capped.surfaces[i].id, "x11:" + std::to_string(i));
  EXPECT_EQ(capped.capability, SurfaceCapability::Full);

  thirty.surfaces.resize(3);
  auto few = ds::collect(1, own, sources_with(thirty));
  EXPECT_EQ(ids(few),
            (std::vector<std::string>{"x11:0", "x11:1", "x11:2", "tovelin:main", "tovelin:quick"}));
  // Own windows get z-index 10000 plus a rank, app "Tovelin", their label as title and kind
  // TovelinWindow; "quick" gets 10001.
  EXPECT_EQ(few.surfaces[4].zIndex, 10001);
  EXPECT_TRUE(few.surfaces[4].focused);
  EXPECT_EQ(few.surfaces[4].app, "Tovelin");
  EXPECT_EQ(few.surfaces[4].title, "quick");
  EXPECT_EQ(few.surfaces[4].kind, SurfaceKind::TovelinWindow);
}

TEST(Collect, OwnWindowsKeepTheirLabelsIndexAndPassTheSizeRule) {
  // Handed in out of order, with a label that is not one of the companion windows.
  const std::vector<OwnWindow> own = {{"fab-menu", 10, 20, 220, 340, false},
                                      {"pet", 0, 0, 400, 400, false},
                                      {"notepad", -300, 0, 280, 360, true}};
  // Own windows do not keep their input order: notepad comes before fab-menu, with 10002 against
  // 10003. Pet is left out although 400 x 400 passes the size rule. Positions are divided by the
  // scale too, so x -300 becomes -150 at scale 2.
  auto response = ds::collect(1, own, sources_with({}));
  ASSERT_EQ(ids(response), (std::vector<std::string>{"tovelin:notepad", "tovelin:fab-menu"}));
  EXPECT_EQ(response.surfaces[0].zIndex, 10002);
  EXPECT_EQ(response.surfaces[1].zIndex, 10003);
  EXPECT_EQ(response.surfaces[0].x, -300);

  // At scale 2 the notepad is 140 x 180 and stays; the 220 x 340 menu becomes 110 x 170 and goes.
  auto scaled = ds::collect(2, own, sources_with({}));
  ASSERT_EQ(ids(scaled), (std::vector<std::string>{"tovelin:notepad"}));
  EXPECT_EQ(scaled.surfaces[0].x, -150);
  EXPECT_EQ(scaled.surfaces[0].width, 140);
  EXPECT_EQ(scaled.surfaces[0].height, 180);
}

// A degraded sample keeps its capability and reason, and own windows are still appended though no
// external surface came back.
TEST(Collect, DegradedSamplesStillCarryOwnWindowsAndTheReason) {
  DesktopSurfaceResponse degraded{{}, 5, SurfaceCapability::Degraded, "GetGeometry failed"};
  auto response = ds::collect(1, {{"main", 0, 0, 360, 540, false}}, sources_with(degraded));
  EXPECT_EQ(response.capability, SurfaceCapability::Degraded);
  EXPECT_EQ(response.reason, "GetGeometry failed");
  EXPECT_EQ(ids(response), (std::vector<std::string>{"tovelin:main"}));
}

// The collector gets the raw scale, even 0 or -1, while collect filters what comes back. Width 100
// is too narrow at each of these scales (100 / 1.5 is about 67, and non-positive scales count as
// 1), and a blank app name is refused.
TEST(Collect, ScaleIsPassedOnUnchangedAndTheStampIsTakenLast) {
  DesktopSurfaceResponse answer{
      {external(0), external(1, 100), external(2, 800, " \t "), external(3)},
      123,
      SurfaceCapability::Full,
      {}};
  for (double scale : {1.5, 0.0, -1.0}) {
    double seen = 99;
    auto response = ds::collect(scale, {}, sources_with(answer, &seen, 4242));
    EXPECT_EQ(seen, scale);
    EXPECT_EQ(response.sampledAtMs, 4242u) << "the collector's stamp is replaced";
    EXPECT_EQ(ids(response), (std::vector<std::string>{"x11:0", "x11:3"}))
        << "too narrow and blank-named surfaces from the collector are dropped";
  }

  // A clock before 1970.
  ds::SurveySources before_epoch = sources_with(answer);
  // The clock replaces sampledAtMs, so a time point one second before the epoch yields a stamp of
  // 0.
  before_epoch.clock = [] {
    return ds::ms_since_epoch(std::chrono::system_clock::time_point(-std::chrono::seconds(1)));
  };
  EXPECT_EQ(ds::collect(1, {}, before_epoch).sampledAtMs, 0u);
}

// Sub-millisecond parts are truncated, so 1234 ms plus 999999 ns gives 1234. Any time before the
// epoch, even one microsecond, gives 0 rather than a wrapped unsigned value.
TEST(Clock, MillisecondsSinceTheEpochTruncatedAndZeroBeforeIt) {
  using namespace std::chrono;
  using tp = system_clock::time_point;
  const std::pair<tp, std::uint64_t> cases[] = {
      {tp(), 0},
      {tp(duration_cast<system_clock::duration>(-nanoseconds(1000))), 0},
      {tp(-hours(24 * 365)), 0},
      {tp(duration_cast<system_clock::duration>(milliseconds(1234) + nanoseconds(999999))), 1234},
      {tp(duration_cast<system_clock::duration>(seconds(1700000000))), 1700000000000},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(ds::ms_since_epoch(time), expected);

  // now_ms is bracketed by two readings of the system clock, so it must read that clock with the
  // same conversion.
  const auto before = ds::ms_since_epoch(system_clock::now());
  const auto now = ds::now_ms();
  EXPECT_GE(now, before);
  EXPECT_LE(now, ds::ms_since_epoch(system_clock::now()));
}

// lower folds non-ASCII letters too (À to à, Σ to σ) and keeps an embedded NUL; is_blank treats a
// NUL as non-blank.
TEST(SurfaceText, Utf8ValidityAndWhiteSpace) {
  namespace text = ds::text;
  EXPECT_TRUE(text::is_valid_utf8(std::string("a\0b", 3)));
  EXPECT_TRUE(text::is_valid_utf8("银行 é"));
  EXPECT_FALSE(text::is_valid_utf8("\xc3"));              // cut inside a character
  EXPECT_FALSE(text::is_valid_utf8("\xc0\x80"));          // overlong NUL
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_TRUE(tovelin::is_blank(""));
  // Blankness covers Unicode white space such as next-line, no-break, thin and ideographic spaces,
  // not only ASCII.
  EXPECT_TRUE(tovelin::is_blank(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u202f\u205f\u3000"));
  EXPECT_FALSE(tovelin::is_blank(" a "));
  EXPECT_FALSE(tovelin::is_blank(std::string(" \0 ", 3)));
  EXPECT_EQ(text::lower(std::string("ÀB\0ΣC", 7)), std::string("àb\0σc", 7));
}

// A window is hidden only when both desktops are known and differ. A window on ALL_DESKTOPS is
// shown everywhere, and an unknown desktop on either side keeps it shown.
TEST(X11Desktops, WindowsOnOtherDesktopsAreNotShown) {
  namespace x11 = ds::linux;
  using D = std::optional<std::uint32_t>;
  const std::tuple<D, D, bool> cases[] = {
      {D(1), D(1), true},         {D(2), D(1), false},        {D(x11::ALL_DESKTOPS), D(3), true},
      {std::nullopt, D(1), true}, {D(2), std::nullopt, true},
  };
  for (const auto& [window, current, shown] : cases) {
    EXPECT_EQ(x11::on_current_desktop(window, current), shown);
  }
}

}  // namespace
