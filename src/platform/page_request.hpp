// One request from a page as the channel hands it on, and where its one answer goes.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovelin::platform {

// Sends the one answer of a request back to its page; may be called from any thread.
using Responder = std::function<void(Result<nlohmann::ordered_json>)>;

// The label of the sending window, the command key, its argument object and the responder.
struct PageRequest {
  std::string label;
  std::string command;
  nlohmann::json args;
  Responder respond;
};
using RequestHandler = std::function<void(PageRequest)>;

}  // namespace tovelin::platform
