// Reading the argument object of a framework page command. Every reader refuses a missing or
// mistyped value with a text naming the argument and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  bool has(const char* key) const {
    return args_.is_object() && args_.contains(key) && !args_.at(key).is_null();
  }
  const nlohmann::json* find(const char* key) const {
    if (!has(key)) return nullptr;
    return &args_.at(key);
  }

  Result<std::string> text(const char* key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_string()) return invalid(key, "a string");
    return value->get<std::string>();
  }
  Result<std::optional<std::string>> optional_text(const char* key) const {
    if (!has(key)) return std::optional<std::string>{};
    auto value = text(key);
    if (!value) return std::move(value).take_error();
    return std::optional<std::string>{std::move(value).value()};
  }
  Result<double> number(const char* key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_number()) return invalid(key, "a number");
    return value->get<double>();
  }
  Result<std::optional<double>> optional_number(const char* key) const {
    if (!has(key)) return std::optional<double>{};
    auto value = number(key);
    if (!value) return std::move(value).take_error();
    return std::optional<double>{value.value()};
  }
  Result<std::int64_t> integer(const char* key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_number_integer()) return invalid(key, "an integer");
    return value->get<std::int64_t>();
  }
  Result<const nlohmann::json*> object(const char* key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_object()) return invalid(key, "an object");
    return value;
  }
  Result<const nlohmann::json*> array(const char* key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_array()) return invalid(key, "an array");
    return value;
  }

  Error invalid(const char* key, const char* expected) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ +
                      "`: expected " + expected);
  }

 private:
  std::string command_;
  const nlohmann::json& args_;
};

// A granted command that means nothing for a Linux desktop program.
inline Error not_on_this_platform(std::string_view key, std::string_view why) {
  return make_error(std::string(key) + " is not supported on this platform: " + std::string(why));
}

}  // namespace tovelin::platform::plugins
