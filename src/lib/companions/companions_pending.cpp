// Placeholders until this group of commands is built; delete this file when it is.
#include "lib/app/commands.hpp"

namespace tovelin_lib::commands {

CommandResult toggle_quick_panel(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult toggle_notepad(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult show_fab_context_menu(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult hide_fab_context_menu(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult update_quick_panel_position(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult fab_click(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult get_fab_position(AppHandle&, const CommandArgs& args) { return not_available(args); }

}  // namespace tovelin_lib::commands
