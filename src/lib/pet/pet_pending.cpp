// Placeholders until this group of commands is built; delete this file when it is.
#include "lib/app/commands.hpp"

namespace tovelin_lib::commands {

CommandResult get_desktop_surfaces(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult get_visible_windows(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult get_screen_bounds(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult get_pet_position(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult show_pet(AppHandle&, const CommandArgs& args) { return not_available(args); }
CommandResult hide_pet(AppHandle&, const CommandArgs& args) { return not_available(args); }

}  // namespace tovelin_lib::commands
