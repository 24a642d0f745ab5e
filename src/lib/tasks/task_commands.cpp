// The three task-service commands: run the service on the read arguments, answer JSON.
#include "lib/core/commands.hpp"
#include "lib/tasks/kanban.hpp"
#include "lib/tasks/notion.hpp"

namespace tovelin_lib::commands {

namespace {

// An empty notion_base on the handle means the public API; any other value replaces it for both
// Notion commands.
std::string_view notion_base(const AppHandle& app) {
  return app.notion_base.empty() ? kNotionApiBase : std::string_view(app.notion_base);
}

}  // namespace

CommandResult fetch_notion(AppHandle& app, const FetchNotionArgs& args) {
  NotionRequest request{args.path, args.method, args.body, args.token};
  auto text = tovelin_lib::fetch_notion(request, app.state, notion_base(app));
  if (!text) return std::move(text).take_error();
  // The answer is not parsed here: it goes back to the page as a single JSON string.
  return nlohmann::json(std::move(*text));
}

CommandResult get_pending_count(AppHandle& app, const PendingCountArgs& args) {
  auto count = tovelin_lib::get_pending_count(args.token, app.state, notion_base(app));
  if (!count) return std::move(count).take_error();
  return nlohmann::json(*count);
}

// The handle is not used, and the default timeout applies.
CommandResult fetch_kanban(AppHandle&, const FetchKanbanArgs& args) {
  auto text = tovelin_lib::fetch_kanban(args.url);
  if (!text) return std::move(text).take_error();
  return nlohmann::json(std::move(*text));
}

}  // namespace tovelin_lib::commands
