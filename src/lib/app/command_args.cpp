/*
 * Reads string arguments from the command's JSON object. find treats a non-object, a missing key
 * and a null value alike as absent. optional_string turns a non-string value into an error naming
 * the key, the command and the JSON type. required_string adds an error when the value is absent.
 */
#include "lib/app/command_args.hpp"

#include <fmt/format.h>

namespace tovelin_lib {

namespace {

const nlohmann::json* find(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

tovelin::Result<std::string> CommandArgs::required_string(std::string_view key) const {
  auto value = optional_string(key);
  // An error from the type check passes through unchanged, so a mistyped value is never reported
  // as missing.
  if (!value) return std::move(value).take_error();
  if (!value->has_value()) {
    return tovelin::make_error(
        fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                    command_, command_, key));
  }
  return std::move(**value);
}

tovelin::Result<std::optional<std::string>> CommandArgs::optional_string(
    std::string_view key) const {
  const nlohmann::json* value = find(object_, key);
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string()) {
    return tovelin::make_error(
        fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a string", key,
                    command_, value->type_name()));
  }
  return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace tovelin_lib
