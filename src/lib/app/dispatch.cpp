#include "lib/app/dispatch.hpp"

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <glib.h>

#include "lib/app/commands.hpp"

namespace tovelin_lib {

namespace {

using commands::CommandResult;

struct TaskCommand {
  std::string_view name;
  TaskBody body;
  // Requests to outside servers run in their service's lane, so a server that never
  // answers holds up neither the window and survey commands nor the other service.
  tovelin::platform::Lane lane = tovelin::platform::Lane::local;
};

constexpr auto kNotion = tovelin::platform::Lane::notion;
constexpr auto kKanban = tovelin::platform::Lane::kanban;

constexpr auto kTaskCommands = std::to_array<TaskCommand>({
    {"expand_panel", commands::expand_panel},
    {"open_full_panel", commands::expand_panel},
    {"show_settings", commands::show_settings},
    {"collapse_panel", commands::collapse_panel},
    {"window_close", commands::window_close},
    {"window_minimize", commands::window_minimize},
    {"window_maximize", commands::window_maximize},
    {"is_maximized", commands::is_maximized},
    {"get_desktop_surfaces", commands::get_desktop_surfaces},
    {"get_visible_windows", commands::get_visible_windows},
    {"get_screen_bounds", commands::get_screen_bounds},
    {"get_monitor_areas", commands::get_monitor_areas},
    {"get_pet_position", commands::get_pet_position},
    {"show_pet", commands::show_pet},
    {"hide_pet", commands::hide_pet},
    {"fetch_notion", commands::fetch_notion, kNotion},
    {"get_pending_count", commands::get_pending_count, kNotion},
    {"fetch_kanban", commands::fetch_kanban, kKanban},
    {"get_token_key", commands::get_token_key},
    {"seal_notion_token", commands::seal_notion_token},
    {"open_notion_token", commands::open_notion_token},
    {"toggle_quick_panel", commands::toggle_quick_panel},
    {"toggle_notepad", commands::toggle_notepad},
    {"show_fab_context_menu", commands::show_fab_context_menu},
    {"hide_fab_context_menu", commands::hide_fab_context_menu},
    {"update_quick_panel_position", commands::update_quick_panel_position},
    {"fab_click", commands::fab_click},
    {"get_fab_position", commands::get_fab_position},
});

const TaskCommand* find_task(std::string_view name) {
  for (const auto& command : kTaskCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

TaskBody find_task_command(std::string_view name) {
  const TaskCommand* command = find_task(name);
  return command == nullptr ? nullptr : command->body;
}

nlohmann::json get_notion_token(AppState& state) {
  std::lock_guard lock(state.token_mutex);
  if (!state.token_cache) {
    std::string token;
    if (const char* value = std::getenv("NOTION_TOKEN");
        value != nullptr && g_utf8_validate(value, -1, nullptr)) {
      token = value;
    }
    state.token_cache = std::move(token);
  }
  return *state.token_cache;
}

void clear_token_cache(AppState& state) {
  std::lock_guard lock(state.token_mutex);
  state.token_cache.reset();
}

bool dispatch_command(AppHandle& app, std::string_view name, nlohmann::json args,
                      Responder respond) {
  if (name == "quit_app") {
    app.request_exit(0);
    respond(nlohmann::json(nullptr));
    return true;
  }
  if (name == "get_platform") {
    respond(nlohmann::json("linux"));
    return true;
  }
  if (name == "get_notion_token") {
    respond(get_notion_token(app.state));
    return true;
  }
  if (name == "clear_token_cache") {
    clear_token_cache(app.state);
    respond(nlohmann::json(nullptr));
    return true;
  }
  const TaskCommand* command = find_task(name);
  if (command == nullptr) {
    respond(tovelin::make_error("Command " + std::string(name) + " not found"));
    return false;
  }
  auto shared_args = std::make_shared<nlohmann::json>(std::move(args));
  // Shared with the task, so that a task the pool cannot start is still answered here.
  auto shared_respond = std::make_shared<Responder>(std::move(respond));
  auto started = app.tasks.spawn(
      [&app, command, shared_args, shared_respond] {
        CommandArgs view(command->name, *shared_args, CommandArgs::Wording::detailed);
        try {
          (*shared_respond)(command->body(app, view));
        } catch (const std::exception& error) {
          // Bodies report failures as values; this only keeps a stray throw from losing the answer.
          (*shared_respond)(tovelin::make_error(error.what()));
        }
      },
      command->lane);
  if (!started) {
    (*shared_respond)(
        tovelin::make_error(std::string(name) + " could not start: " + started.error()));
  }
  return true;
}

}  // namespace tovelin_lib
