#include "platform/command_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tovelin::platform::CommandArgs;
using Wording = CommandArgs::Wording;

TEST(CommandArgs, NullMeansAbsentAndTypesAreChecked) {
  const nlohmann::json args = {{"path", "/v1/x"}, {"token", nullptr}, {"url", 5}, {"extra", true}};
  CommandArgs view("fetch_notion", args, Wording::detailed);
  EXPECT_EQ(view.text("path").value(), "/v1/x");
  EXPECT_FALSE(view.optional_text("token").value().has_value());
  EXPECT_FALSE(view.optional_text("body").value().has_value());
  auto missing = view.text("method");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("method"), std::string::npos);
  EXPECT_NE(missing.error().find("fetch_notion"), std::string::npos);
  auto mistyped = view.optional_text("url");
  ASSERT_FALSE(mistyped);
  EXPECT_NE(mistyped.error().find("url"), std::string::npos);
  EXPECT_NE(mistyped.error().find("expected a string"), std::string::npos);

  const nlohmann::json not_object = nlohmann::json::array({1});
  CommandArgs odd("fetch_notion", not_object, Wording::detailed);
  EXPECT_FALSE(odd.text("path"));
  EXPECT_FALSE(odd.optional_text("token").value().has_value());
}

// The texts pages see: the framework's commands say what they expected, the application's
// commands also whether the key was missing or what it held.
TEST(CommandArgs, EachWordingKeepsItsRefusalText) {
  const nlohmann::json args = {
      {"name", 5}, {"count", 1.5}, {"list", "x"}, {"flag", true}, {"none", nullptr}};
  struct Case {
    Wording wording;
    std::string (*read)(const CommandArgs&);
    std::string error;
  };
  const Case cases[] = {
      {Wording::brief, [](const CommandArgs& a) { return a.text("missing").error(); },
       "invalid args `missing` for command `run`: expected a string"},
      {Wording::brief, [](const CommandArgs& a) { return a.text("name").error(); },
       "invalid args `name` for command `run`: expected a string"},
      {Wording::brief, [](const CommandArgs& a) { return a.integer("count").error(); },
       "invalid args `count` for command `run`: expected an integer"},
      {Wording::brief, [](const CommandArgs& a) { return a.array("list").error(); },
       "invalid args `list` for command `run`: expected an array"},
      {Wording::brief, [](const CommandArgs& a) { return a.object("none").error(); },
       "invalid args `none` for command `run`: expected an object"},
      {Wording::brief, [](const CommandArgs& a) { return a.optional_number("list").error(); },
       "invalid args `list` for command `run`: expected a number"},
      {Wording::detailed, [](const CommandArgs& a) { return a.text("missing").error(); },
       "invalid args `missing` for command `run`: command run missing required key missing"},
      {Wording::detailed, [](const CommandArgs& a) { return a.text("none").error(); },
       "invalid args `none` for command `run`: command run missing required key none"},
      {Wording::detailed, [](const CommandArgs& a) { return a.optional_text("name").error(); },
       "invalid args `name` for command `run`: invalid type: number, expected a string"},
      {Wording::detailed, [](const CommandArgs& a) { return a.text("flag").error(); },
       "invalid args `flag` for command `run`: invalid type: boolean, expected a string"},
  };
  for (const Case& c : cases) {
    CommandArgs view("run", args, c.wording);
    EXPECT_EQ(c.read(view), c.error);
  }
  CommandArgs view("run", args);
  EXPECT_EQ(view.invalid("name", "a name").message,
            "invalid args `name` for command `run`: expected a name");
  EXPECT_EQ(view.refuse("name", "too long").message,
            "invalid args `name` for command `run`: too long");
  EXPECT_EQ(view.refuse("name").message, "invalid args `name` for command `run`");
}

}  // namespace
