// Entry points of the commands that run on the task pool, as the dispatcher calls them, each
// with the struct its arguments are read into (or the plain CommandArgs when it reads none). Each
// group lives with its subsystem: main window (lib/app/main_window.cpp), pet (lib/pet), task
// services (lib/tasks), companions (lib/companions).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/core/app_handle.hpp"
#include "platform/command_args.hpp"
#include "support/result.hpp"

namespace tovelin_lib {

// Application commands read their arguments with the detailed wording (see dispatch.cpp).
using tovelin::platform::arg;
using tovelin::platform::CommandArgs;

}  // namespace tovelin_lib

namespace tovelin_lib::commands {

using CommandResult = tovelin::Result<nlohmann::ordered_json>;

// The answer of a command that only acts: null once the operation succeeded, else its error.
inline CommandResult null_answer(tovelin::Result<void> done) {
  if (!done) return std::move(done).take_error();
  return nlohmann::ordered_json(nullptr);
}

// Main window (open_full_panel is expand_panel under the pages' name).
CommandResult expand_panel(AppHandle& app, const CommandArgs& args);
CommandResult show_settings(AppHandle& app, const CommandArgs& args);
CommandResult collapse_panel(AppHandle& app, const CommandArgs& args);
CommandResult window_close(AppHandle& app, const CommandArgs& args);
CommandResult window_minimize(AppHandle& app, const CommandArgs& args);
CommandResult window_maximize(AppHandle& app, const CommandArgs& args);
CommandResult is_maximized(AppHandle& app, const CommandArgs& args);

// Pet window and the desktop.
CommandResult get_desktop_surfaces(AppHandle& app, const CommandArgs& args);
CommandResult get_visible_windows(AppHandle& app, const CommandArgs& args);
CommandResult get_screen_bounds(AppHandle& app, const CommandArgs& args);
CommandResult get_monitor_areas(AppHandle& app, const CommandArgs& args);
CommandResult get_pet_position(AppHandle& app, const CommandArgs& args);
CommandResult show_pet(AppHandle& app, const CommandArgs& args);
CommandResult hide_pet(AppHandle& app, const CommandArgs& args);

// Task services.
struct FetchNotionArgs {
  std::string path;
  std::string method;
  std::optional<std::string> body;
  std::optional<std::string> token;
  static constexpr auto fields() {
    return std::tuple{arg("path", &FetchNotionArgs::path), arg("method", &FetchNotionArgs::method),
                      arg("body", &FetchNotionArgs::body), arg("token", &FetchNotionArgs::token)};
  }
};
CommandResult fetch_notion(AppHandle& app, const FetchNotionArgs& args);

struct PendingCountArgs {
  std::optional<std::string> token;
  static constexpr auto fields() { return std::tuple{arg("token", &PendingCountArgs::token)}; }
};
CommandResult get_pending_count(AppHandle& app, const PendingCountArgs& args);

struct FetchKanbanArgs {
  std::optional<std::string> url;
  static constexpr auto fields() { return std::tuple{arg("url", &FetchKanbanArgs::url)}; }
};
CommandResult fetch_kanban(AppHandle& app, const FetchKanbanArgs& args);

// The key that seals the stored Notion token (lib/secrets).
CommandResult get_token_key(AppHandle& app, const CommandArgs& args);

struct SealTokenArgs {
  std::string token;
  static constexpr auto fields() { return std::tuple{arg("token", &SealTokenArgs::token)}; }
};
CommandResult seal_notion_token(AppHandle& app, const SealTokenArgs& args);

struct OpenTokenArgs {
  std::string sealed;
  static constexpr auto fields() { return std::tuple{arg("sealed", &OpenTokenArgs::sealed)}; }
};
CommandResult open_notion_token(AppHandle& app, const OpenTokenArgs& args);

// The stored settings' state this run (lib/app/storage_commands.cpp).
CommandResult get_storage_state(AppHandle& app, const CommandArgs& args);
CommandResult start_storage_afresh(AppHandle& app, const CommandArgs& args);

// Companion windows.
CommandResult toggle_quick_panel(AppHandle& app, const CommandArgs& args);
CommandResult toggle_notepad(AppHandle& app, const CommandArgs& args);
CommandResult show_fab_context_menu(AppHandle& app, const CommandArgs& args);
CommandResult hide_fab_context_menu(AppHandle& app, const CommandArgs& args);
CommandResult update_quick_panel_position(AppHandle& app, const CommandArgs& args);
CommandResult fab_click(AppHandle& app, const CommandArgs& args);
CommandResult get_fab_position(AppHandle& app, const CommandArgs& args);

}  // namespace tovelin_lib::commands
