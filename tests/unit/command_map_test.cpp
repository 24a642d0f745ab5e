// The pages' command map (pages/shared/model/commands.ts) against the dispatcher's table: every
// command a page may call is one the program answers, with the arguments it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/dispatch.hpp"

namespace {

using tovelin::platform::ArgName;

struct PageCommand {
  std::string name;
  std::vector<std::string> keys;  // "token?" when it may be left out
};

// The entries of `interface CommandMap`, one a line: `name: { args: Nothing | { k?: T; ... }; ...`.
// Read by hand: std::regex trips GCC's uninitialised-use warning in the sanitizer build.
std::vector<PageCommand> page_commands(const std::string& source) {
  const auto start = source.find("export interface CommandMap {");
  const auto end = source.find("\n}", start);
  EXPECT_NE(start, std::string::npos);
  std::istringstream body(source.substr(start, end - start));
  constexpr std::string_view kArgs = ": { args: ";
  std::vector<PageCommand> out;
  for (std::string line; std::getline(body, line);) {
    const auto name_end = line.find(kArgs);
    const auto name_start = line.find_first_not_of(' ');
    if (name_end == std::string::npos || name_start >= name_end) continue;
    PageCommand command{line.substr(name_start, name_end - name_start), {}};
    std::string_view rest(line);
    rest.remove_prefix(name_end + kArgs.size());
    if (rest.starts_with("{ ")) {
      rest = rest.substr(2, rest.find(" }") - 2);
      // "token?: string; sealed: string"
      while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) break;
        command.keys.emplace_back(rest.substr(0, colon));
        const auto next = rest.find("; ");
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
      }
    }
    out.push_back(std::move(command));
  }
  return out;
}

std::vector<std::string> keys_of(const std::vector<ArgName>& names) {
  std::vector<std::string> keys;
  for (const ArgName& name : names)
    keys.push_back(std::string(name.key) + (name.optional ? "?" : ""));
  return keys;
}

TEST(CommandMap, EveryPageCommandIsAnsweredWithTheArgumentsItReads) {
  std::ifstream in(std::string(TOVELIN_SOURCE_DIR_DEFAULT) + "/pages/shared/model/commands.ts");
  ASSERT_TRUE(in) << "cannot read the pages' command map";
  std::stringstream source;
  source << in.rdbuf();
  const auto commands = page_commands(source.str());
  EXPECT_GE(commands.size(), 15u);
  for (const PageCommand& command : commands) {
    auto native = tovelin_lib::command_arguments(command.name);
    ASSERT_TRUE(native) << command.name << " is no command of the program";
    auto page_keys = command.keys;
    auto native_keys = keys_of(*native);
    std::sort(page_keys.begin(), page_keys.end());
    std::sort(native_keys.begin(), native_keys.end());
    EXPECT_EQ(page_keys, native_keys) << command.name;
  }
  EXPECT_FALSE(tovelin_lib::command_arguments("get_pending_cont"));
}

}  // namespace
