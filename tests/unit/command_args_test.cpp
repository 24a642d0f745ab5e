/*
 * Tests the view over a command's JSON arguments: present, null and absent keys, type checks, and
 * the exact refusal text under each wording. Null and a missing key both count as absent, and
 * arguments that are not an object read every key as absent. read_args fills a struct from its
 * fields() tuple in order and stops at the first refusal. arg_names reports each key with whether
 * it may be left out.
 */
#include "platform/command_args.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace {

using tovelin::platform::CommandArgs;
using Wording = CommandArgs::Wording;

TEST(CommandArgs, NullMeansAbsentAndTypesAreChecked) {
  // token is null, url has the wrong type, and nothing reads extra.
  const nlohmann::json args = {{"path", "/v1/x"}, {"token", nullptr}, {"url", 5}, {"extra", true}};
  CommandArgs view("fetch_notion", args, Wording::detailed);
  EXPECT_EQ(view.text("path").value(), "/v1/x");
  // Null and a missing key both read as success with an empty optional.
  EXPECT_FALSE(view.optional_text("token").value().has_value());
  EXPECT_FALSE(view.optional_text("body").value().has_value());
  // The refusal for a missing required key names both the key and the command.
  auto missing = view.text("method");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("method"), std::string::npos);
  EXPECT_NE(missing.error().find("fetch_notion"), std::string::npos);
  auto mistyped = view.optional_text("url");
  ASSERT_FALSE(mistyped);
  EXPECT_NE(mistyped.error().find("url"), std::string::npos);
  EXPECT_NE(mistyped.error().find("expected a string"), std::string::npos);

  // An array instead of an object: required reads fail, optional ones succeed empty.
  const nlohmann::json not_object = nlohmann::json::array({1});
  CommandArgs odd("fetch_notion", not_object, Wording::detailed);
  EXPECT_FALSE(odd.text("path"));
  EXPECT_FALSE(odd.optional_text("token").value().has_value());
}

// The texts pages see: the framework's commands say what they expected, the application's
// commands also whether the key was missing or what it held.
TEST(CommandArgs, EachWordingKeepsItsRefusalText) {
  // Each key holds something its reader refuses: 5 for text, 1.5 for an integer, a string for an
  // array, null for an object.
  const nlohmann::json args = {
      {"name", 5}, {"count", 1.5}, {"list", "x"}, {"flag", true}, {"none", nullptr}};
  struct Case {
    Wording wording;
    std::string (*read)(const CommandArgs&);
    std::string error;
  };
  // Brief wording names only the expected type; detailed wording says a key is missing, treating
  // null as missing, or names the JSON type it found.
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
  // With no wording given, invalid and refuse build messages with the same prefix; refuse without
  // a reason ends right after the command name.
  CommandArgs view("run", args);
  EXPECT_EQ(view.invalid("name", "a name").message,
            "invalid args `name` for command `run`: expected a name");
  EXPECT_EQ(view.refuse("name", "too long").message,
            "invalid args `name` for command `run`: too long");
  EXPECT_EQ(view.refuse("name").message, "invalid args `name` for command `run`");
}

// fields() pairs each JSON key with a member pointer; std::optional members make their keys
// optional, as arg_names shows below.
struct RunArgs {
  std::string path;
  std::optional<std::string> token;
  std::optional<double> scale;
  std::int64_t count = 0;
  static constexpr auto fields() {
    using tovelin::platform::arg;
    return std::tuple{arg("path", &RunArgs::path), arg("token", &RunArgs::token),
                      arg("scale", &RunArgs::scale), arg("count", &RunArgs::count)};
  }
};

// A struct is read field by field in its order, each as the reader of its type reads it: the
// first refusal is the one a hand-written reading would have given.
TEST(CommandArgs, StructsAreReadByTheirFieldsInOrder) {
  using tovelin::platform::read_args;
  // scale given as the integer 2 reads as the double 2.0, and a null token leaves it empty.
  const nlohmann::json good = {{"path", "/v1/x"}, {"token", nullptr}, {"scale", 2}, {"count", 3}};
  auto read = read_args<RunArgs>(CommandArgs("run", good, Wording::detailed));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->path, "/v1/x");
  EXPECT_FALSE(read->token.has_value());
  EXPECT_EQ(read->scale, 2.0);
  EXPECT_EQ(read->count, 3);

  struct Case {
    nlohmann::json args;
    std::string error;
  };
  // In the first case the bad token is never reached, because path comes first in fields() and is
  // missing; later cases supply path so the next field fails.
  const Case cases[] = {
      {{{"token", 1}},
       "invalid args `path` for command `run`: command run missing required key path"},
      {{{"path", "/"}, {"token", 1}},
       "invalid args `token` for command `run`: invalid type: number, expected a string"},
      {{{"path", "/"}, {"scale", "x"}},
       "invalid args `scale` for command `run`: invalid type: string, expected a number"},
      {{{"path", "/"}, {"count", 1.5}},
       "invalid args `count` for command `run`: invalid type: number, expected an integer"},
  };
  for (const Case& c : cases) {
    auto refused = read_args<RunArgs>(CommandArgs("run", c.args, Wording::detailed));
    ASSERT_FALSE(refused) << c.args;
    EXPECT_EQ(refused.error(), c.error);
  }
  using tovelin::platform::ArgName;
  // One entry per field in declaration order, optional exactly where the member is a
  // std::optional.
  EXPECT_EQ(tovelin::platform::arg_names<RunArgs>(),
            (std::array<ArgName, 4>{ArgName{"path", false}, ArgName{"token", true},
                                    ArgName{"scale", true}, ArgName{"count", false}}));
}

}  // namespace
