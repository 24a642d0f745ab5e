// Reading a command's named arguments: null means absent, unknown keys are ignored, and a
// missing or mistyped argument is rejected with a text naming the argument and the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin_lib {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& object)
      : command_(command), object_(object) {}

  std::string_view command() const { return command_; }
  const nlohmann::json& raw() const { return object_; }

  tovelin::Result<std::string> required_string(std::string_view key) const;
  tovelin::Result<std::optional<std::string>> optional_string(std::string_view key) const;

 private:
  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace tovelin_lib
