/*
 * Reads a command's named arguments out of one JSON value. find treats a non-object argument
 * value, an absent key and a null value alike as missing. typed checks what find gives against a
 * predicate and, on failure, builds the refusal in the brief or detailed wording. text, number and
 * integer convert only after typed accepts the value, and the optional forms check has() before
 * reading, so they return an empty optional instead of a refusal.
 */
#include "platform/command_args.hpp"

namespace tovelin::platform {

using nlohmann::json;

const json* CommandArgs::find(std::string_view key) const {
  // With a non-object argument value (an array, a string or null) every key reads as absent, so a
  // required argument is refused as missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Error CommandArgs::refuse(std::string_view key, std::string_view why) const {
  std::string text = "invalid args `" + std::string(key) + "` for command `" + command_ + "`";
  if (!why.empty()) text += ": " + std::string(why);
  return make_error(std::move(text));
}

Error CommandArgs::invalid(std::string_view key, std::string_view expected) const {
  return refuse(key, "expected " + std::string(expected));
}

Result<const json*> CommandArgs::typed(std::string_view key, bool (*fits)(const json&),
                                       std::string_view expected) const {
  const json* value = find(key);
  if (value != nullptr && fits(*value)) return value;
  // Brief wording says "expected <what>" whether the value is missing or mistyped; e.g. a missing
  // label for show gives "invalid args `label` for command `show`: expected a string".
  if (wording_ == Wording::brief) return invalid(key, expected);
  if (value == nullptr) {
    // The command name appears twice in detailed wording, e.g. "invalid args `x` for command
    // `move`: command move missing required key x".
    return refuse(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return refuse(key, "invalid type: " + std::string(value->type_name()) + ", expected " +
                         std::string(expected));
}

template <class T>
Result<std::optional<T>> CommandArgs::optional(std::string_view key,
                                               Result<T> (CommandArgs::*read)(std::string_view)
                                                   const) const {
  // An absent or null key gives an empty optional without an error; a present value of the wrong
  // type still goes through read and is refused.
  if (!has(key)) return std::optional<T>{};
  auto value = (this->*read)(key);
  if (!value) return std::move(value).take_error();
  return std::optional<T>{std::move(value).value()};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = typed(
      key, [](const json& v) { return v.is_string(); }, "a string");
  if (!value) return std::move(value).take_error();
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  return optional(key, &CommandArgs::text);
}

Result<double> CommandArgs::number(std::string_view key) const {
  auto value = typed(
      key, [](const json& v) { return v.is_number(); }, "a number");
  if (!value) return std::move(value).take_error();
  // Any JSON number passes here, so an integer 3 reads as 3.0.
  return (*value)->get<double>();
}

Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  return optional(key, &CommandArgs::number);
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  // Only JSON integers pass, so a floating value such as 3.5 is refused as "an integer".
  auto value = typed(
      key, [](const json& v) { return v.is_number_integer(); }, "an integer");
  if (!value) return std::move(value).take_error();
  return (*value)->get<std::int64_t>();
}

Result<const json*> CommandArgs::object(std::string_view key) const {
  return typed(
      key, [](const json& v) { return v.is_object(); }, "an object");
}

Result<const json*> CommandArgs::array(std::string_view key) const {
  return typed(
      key, [](const json& v) { return v.is_array(); }, "an array");
}

}  // namespace tovelin::platform
