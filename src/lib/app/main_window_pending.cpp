// Placeholders until this group of commands is built; delete this file when it is.
#include "lib/app/commands.hpp"

namespace tovelin_lib::commands {

// Defines the main window's eight page commands (expanding, opening and collapsing the panel,
// settings, and closing, minimising, maximising or querying the window) so that each ignores the
// app handle and answers only not_available built from the call's own arguments.
CommandResult expand_panel(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult open_full_panel(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult show_settings(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult collapse_panel(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult window_close(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult window_minimize(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult window_maximize(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}
CommandResult is_maximized(AppHandle&, const CommandArgs& args) {
  return not_available(args);
}

}  // namespace tovelin_lib::commands
