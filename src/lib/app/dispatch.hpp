#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/core/app_handle.hpp"
#include "lib/core/commands.hpp"
#include "platform/page_request.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

using tovelin::platform::Responder;

// Routes one page request. Built-in commands answer before this returns; the others are
// started on the task pool. Returns false (after rejecting with "Command X not found") when
// the name is not one of the application's commands.
bool dispatch_command(AppHandle& app, std::string_view name, nlohmann::json args,
                      Responder respond);

// The body the dispatcher runs on the task pool for `name`; nullptr for any other name.
using TaskBody = commands::CommandResult (*)(AppHandle&, const CommandArgs&);
TaskBody find_task_command(std::string_view name);

// The arguments a command reads, as the pages name them; nullopt for a name that is no command.
std::optional<std::vector<tovelin::platform::ArgName>> command_arguments(std::string_view name);

// The built-in commands, answered on the calling (UI) thread.
nlohmann::json get_notion_token(AppState& state);
void clear_token_cache(AppState& state);

}  // namespace tovelin_lib
