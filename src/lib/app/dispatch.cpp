/*
 * Routes each page command by name. Four built-ins are answered at once on the calling thread, and
 * every other name is looked up in a constant table whose bodies run on the task pool in the lane
 * the entry names. Each body is a wrapper generated from the command function's signature, which
 * first reads the JSON arguments into the function's argument struct or hands over the raw view.
 * The same table supplies the argument names a page may send. The Notion token is read once from
 * the environment and cached under a mutex until clear_token_cache drops it.
 */
#include "lib/app/dispatch.hpp"

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <glib.h>

#include "lib/core/commands.hpp"

namespace tovelin_lib {

namespace {

using commands::CommandResult;
using tovelin::platform::ArgName;
using tovelin::platform::Lane;

struct TaskCommand {
  std::string_view name;
  TaskBody body;
  std::span<const ArgName> arguments;
  // Requests to outside servers run in their service's lane, so a server that never
  // answers holds up neither the window and survey commands nor the other service.
  Lane lane = Lane::local;
};

// A body's arguments: read into its struct before it runs, or handed over as they came.
template <auto Body>
struct Typed;

// The partial specialisation deduces Args from the function pointer's type, so a body taking
// CommandArgs gets the raw view and any other Args is parsed by read_args; a body with another
// signature leaves Typed undefined and fails to compile.
template <class Args, CommandResult (*Body)(AppHandle&, const Args&)>
struct Typed<Body> {
  static constexpr auto kNames = [] {
    if constexpr (std::is_same_v<Args, CommandArgs>) {
      // A body that reads the raw view declares no argument names, so its list is empty.
      return std::array<ArgName, 0>{};
    } else {
      return tovelin::platform::arg_names<Args>();
    }
  }();

  static CommandResult run(AppHandle& app, const CommandArgs& args) {
    if constexpr (std::is_same_v<Args, CommandArgs>) {
      return Body(app, args);
    } else {
      auto read = tovelin::platform::read_args<Args>(args);
      // A failed read returns its error, and the body never runs.
      if (!read) return std::move(read).take_error();
      return Body(app, *read);
    }
  }
};

template <auto Body>
constexpr TaskCommand task(std::string_view name, Lane lane = Lane::local) {
  // kNames is static constexpr, so the span stored in the entry points at storage that outlives
  // the table.
  return {name, &Typed<Body>::run, Typed<Body>::kNames, lane};
}

constexpr auto kNotion = Lane::notion;
constexpr auto kKanban = Lane::kanban;
// Key work is serialised and may wait on the keyring's unlock prompt.
constexpr auto kSecrets = Lane::secrets;

// Order is search order in find_task; "expand_panel" and "open_full_panel" share one body.
constexpr auto kTaskCommands = std::to_array<TaskCommand>({
    task<commands::expand_panel>("expand_panel"),
    task<commands::expand_panel>("open_full_panel"),
    task<commands::show_settings>("show_settings"),
    task<commands::collapse_panel>("collapse_panel"),
    task<commands::window_close>("window_close"),
    task<commands::window_minimize>("window_minimize"),
    task<commands::window_maximize>("window_maximize"),
    task<commands::is_maximized>("is_maximized"),
    task<commands::get_desktop_surfaces>("get_desktop_surfaces"),
    task<commands::get_visible_windows>("get_visible_windows"),
    task<commands::get_screen_bounds>("get_screen_bounds"),
    task<commands::get_monitor_areas>("get_monitor_areas"),
    task<commands::get_pet_position>("get_pet_position"),
    task<commands::show_pet>("show_pet"),
    task<commands::hide_pet>("hide_pet"),
    task<commands::fetch_notion>("fetch_notion", kNotion),
    task<commands::get_pending_count>("get_pending_count", kNotion),
    task<commands::fetch_kanban>("fetch_kanban", kKanban),
    task<commands::get_token_key>("get_token_key", kSecrets),
    task<commands::seal_notion_token>("seal_notion_token", kSecrets),
    task<commands::open_notion_token>("open_notion_token", kSecrets),
    task<commands::get_storage_state>("get_storage_state"),
    task<commands::start_storage_afresh>("start_storage_afresh"),
    task<commands::toggle_quick_panel>("toggle_quick_panel"),
    task<commands::toggle_notepad>("toggle_notepad"),
    task<commands::show_fab_context_menu>("show_fab_context_menu"),
    task<commands::hide_fab_context_menu>("hide_fab_context_menu"),
    task<commands::update_quick_panel_position>("update_quick_panel_position"),
    task<commands::fab_click>("fab_click"),
    task<commands::get_fab_position>("get_fab_position"),
});

// Answered on the UI thread before the table is looked at (see dispatch_command).
constexpr std::string_view kBuiltIn[] = {"quit_app", "get_platform", "get_notion_token",
                                         "clear_token_cache"};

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

// Built-ins are not in the table but read no arguments, so they report an empty list rather than
// nullopt.
std::optional<std::vector<ArgName>> command_arguments(std::string_view name) {
  if (const TaskCommand* command = find_task(name))
    return std::vector<ArgName>(command->arguments.begin(), command->arguments.end());
  for (std::string_view built_in : kBuiltIn) {
    if (built_in == name) return std::vector<ArgName>{};
  }
  return std::nullopt;
}

nlohmann::json get_notion_token(AppState& state) {
  std::lock_guard lock(state.token_mutex);
  // The cache is filled even when the variable is unset or not valid UTF-8; an empty string is
  // then cached and returned, and the environment is not read again until the cache is cleared.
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
  // Built-ins are checked before the table, so a table entry with one of these names would never
  // run.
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
  // The arguments are held by a shared pointer so the task can still read them after this call
  // returns; app is captured by reference and must outlive every task.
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
  // The responder is called here only when spawn reports failure, so each request is answered
  // once, either by the task or by this branch.
  if (!started) {
    (*shared_respond)(
        tovelin::make_error(std::string(name) + " could not start: " + started.error()));
  }
  // This is true even when the task failed to start, because the name was found and the request
  // was answered.
  return true;
}

}  // namespace tovelin_lib
