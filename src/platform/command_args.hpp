// Reading a page command's named arguments, for the application's commands and the
// framework's alike: null means absent, unknown keys are ignored, and a missing or mistyped
// value is refused with a text naming the argument and the command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

// One named argument of a command's argument struct, read by its member's type: std::string,
// double and std::int64_t are required, their std::optional forms may be absent or null.
template <class Args, class Member>
struct ArgField {
  std::string_view name;
  Member Args::*member;
};

template <class Args, class Member>
constexpr ArgField<Args, Member> arg(std::string_view name, Member Args::*member) {
  return {name, member};
}

namespace detail {

inline Result<std::string> read_arg(const CommandArgs& a, std::string_view key, std::string*) {
  return a.text(key);
}
inline Result<std::optional<std::string>> read_arg(const CommandArgs& a, std::string_view key,
                                                   std::optional<std::string>*) {
  return a.optional_text(key);
}
inline Result<double> read_arg(const CommandArgs& a, std::string_view key, double*) {
  return a.number(key);
}
inline Result<std::optional<double>> read_arg(const CommandArgs& a, std::string_view key,
                                              std::optional<double>*) {
  return a.optional_number(key);
}
inline Result<std::int64_t> read_arg(const CommandArgs& a, std::string_view key, std::int64_t*) {
  return a.integer(key);
}

template <class T>
inline constexpr bool kOptional = false;
template <class T>
inline constexpr bool kOptional<std::optional<T>> = true;

}  // namespace detail

// A command's arguments as a struct whose static `fields()` names its members, in the order
// they are read: the first missing or mistyped one is refused as CommandArgs words it.
template <class Args>
Result<Args> read_args(const CommandArgs& args) {
  Args out{};
  std::optional<Error> refused;
  auto read = [&](const auto& field) {
    auto value = detail::read_arg(args, field.name, &(out.*field.member));
    if (!value) {
      refused = std::move(value).take_error();
      return false;
    }
    out.*field.member = std::move(value).value();
    return true;
  };
  std::apply([&](const auto&... fields) { (read(fields) && ...); }, Args::fields());
  if (refused) return std::move(*refused);
  return out;
}

// An argument as the pages name it: its key, and whether it may be left out.
struct ArgName {
  std::string_view key;
  bool optional;
  bool operator==(const ArgName&) const = default;
};

template <class Args>
constexpr auto arg_names() {
  return std::apply(
      [](const auto&... fields) {
        return std::array<ArgName, sizeof...(fields)>{
            ArgName{fields.name,
                    detail::kOptional<
                        std::remove_cvref_t<decltype(std::declval<Args>().*fields.member)>>}...};
      },
      Args::fields());
}

}  // namespace tovelin::platform
