// Native -> page events: to every page, or to the pages of one window label.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin::platform {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // A null payload means "no payload".
  virtual Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tovelin::platform
