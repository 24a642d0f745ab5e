// Placeholders until this group of commands is built; delete this file when it is.
#include "lib/app/commands.hpp"

namespace tovelin_lib::commands {

CommandResult fetch_notion(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult get_pending_count(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult fetch_kanban(AppHandle&, const CommandArgs& args) { return not_available(args); }

}  // namespace tovelin_lib::commands
