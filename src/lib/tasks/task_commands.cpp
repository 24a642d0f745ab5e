// The three task-service commands: read the arguments, run the service, answer JSON.
#include "lib/app/commands.hpp"
#include "lib/tasks/kanban.hpp"
#include "lib/tasks/notion.hpp"

namespace tovelin_lib::commands {

CommandResult fetch_notion(AppHandle& app, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return std::move(path).take_error();
  auto method = args.text("method");
  if (!method) return std::move(method).take_error();
  auto body = args.optional_text("body");
  if (!body) return std::move(body).take_error();
  auto token = args.optional_text("token");
  if (!token) return std::move(token).take_error();

  NotionRequest request{std::move(*path), std::move(*method), std::move(*body), std::move(*token)};
  auto text = tovelin_lib::fetch_notion(request, app.state, app.notion_base);
  if (!text) return std::move(text).take_error();
  return nlohmann::json(std::move(*text));
}

CommandResult get_pending_count(AppHandle& app, const CommandArgs& args) {
  auto token = args.optional_text("token");
  if (!token) return std::move(token).take_error();
  auto count = tovelin_lib::get_pending_count(*token, app.state, app.notion_base);
  if (!count) return std::move(count).take_error();
  return nlohmann::json(*count);
}

CommandResult fetch_kanban(AppHandle&, const CommandArgs& args) {
  auto url = args.optional_text("url");
  if (!url) return std::move(url).take_error();
  auto text = tovelin_lib::fetch_kanban(*url);
  if (!text) return std::move(text).take_error();
  return nlohmann::json(std::move(*text));
}

}  // namespace tovelin_lib::commands
