// Reading a page command's named arguments, for the application's commands and the
// framework's alike: null means absent, unknown keys are ignored, and a missing or mistyped
// value is refused with a text naming the argument and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin::platform {

class CommandArgs {
 public:
  // How a missing or mistyped value is refused, after "invalid args `key` for command `name`: ".
  // brief: "expected a string" either way (the framework's commands). detailed: "command name
  // missing required key key" or "invalid type: number, expected a string" (the application's).
  enum class Wording { brief, detailed };

  CommandArgs(std::string_view command, const nlohmann::json& args,
              Wording wording = Wording::brief)
      : command_(command), args_(args), wording_(wording) {}

  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The value under key; nullptr when it is absent or null.
  const nlohmann::json* find(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<const nlohmann::json*> object(std::string_view key) const;
  Result<const nlohmann::json*> array(std::string_view key) const;

  // "invalid args `key` for command `name`", and ": why" when a reason is given.
  Error refuse(std::string_view key, std::string_view why = {}) const;
  // The same with "expected <what>", for a value that is there but unfit.
  Error invalid(std::string_view key, std::string_view expected) const;

 private:
  // The value under key when fits(value); otherwise the refusal for it.
  Result<const nlohmann::json*> typed(std::string_view key, bool (*fits)(const nlohmann::json&),
                                      std::string_view expected) const;
  template <class T>
  Result<std::optional<T>> optional(std::string_view key,
                                    Result<T> (CommandArgs::*read)(std::string_view) const) const;

  std::string command_;
  const nlohmann::json& args_;
  Wording wording_;
};

}  // namespace tovelin::platform
