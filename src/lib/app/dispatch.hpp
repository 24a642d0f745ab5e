#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app/app_handle.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// Sends the one answer of a request back to its page; may be called from any thread.
using Responder = std::function<void(tovelin::Result<nlohmann::ordered_json>)>;

// Routes one page request. Built-in commands answer before this returns; the others are
// started on the task pool. Returns false (after rejecting with "Command X not found") when
// the name is not one of the application's commands.
bool dispatch_command(AppHandle& app, std::string_view name, nlohmann::json args,
                      Responder respond);

// The four built-in commands, answered on the calling (UI) thread.
nlohmann::json get_notion_token(AppState& state);
void clear_token_cache(AppState& state);

}  // namespace tovelin_lib
