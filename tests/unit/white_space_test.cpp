// Blank text: the Unicode White_Space set shared by the survey's titles and names and the
// Notion token.
#include "support/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WhiteSpace, BlankTextIsMadeOnlyOfWhiteSpace) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n", true},
      {"\v", true},                  // vertical tab
      {"\u0085", true},              // next line
      {"\u00a0\u3000\u2028", true},  // no-break, ideographic and line separator
      {"\u200b", false},             // zero-width space: a format character
      {"\u180e", false},             // Mongolian vowel separator: no longer a space
      {"\ufeff", false},             // byte-order mark
      {" x ", false},
      {std::string(" \0 ", 3), false},
      {"\xc2", false},  // cut inside a character
      {"\xff ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tovelin::is_blank(c.text), c.blank) << testing::PrintToString(c.text);
  }
}

// GLib's test differs only on vertical tab and next line, both White_Space.
TEST(WhiteSpace, IsGlibsSpaceTestPlusVerticalTabAndNextLine) {
  for (gunichar c = 0; c <= 0x10FFFF; ++c) {
    const bool expected = g_unichar_isspace(c) || c == 0x0B || c == 0x85;
    ASSERT_EQ(tovelin::is_white_space(c), expected) << std::hex << c;
  }
}

}  // namespace
