// Launch at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop) that
// starts the program with its launch arguments.
#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovelin::platform::plugins {

struct AutostartEntry {
  std::string name;        // the application's name; also the file's stem
  std::string executable;  // absolute path
  std::vector<std::string> arguments;
};

// The autostart folder as the XDG rules give it right now (the environment is read each call).
std::string autostart_directory();
std::string autostart_path(const std::string& name);
// The desktop entry's text, with Exec quoted by the desktop-entry rules.
std::string autostart_desktop_entry(const AutostartEntry& entry);

Result<void> enable_autostart(const AutostartEntry& entry);
Result<void> disable_autostart(const std::string& name);
bool autostart_enabled(const std::string& name);

// The one launch argument the program registers.
inline const std::vector<std::string> kAutostartArguments = {"--minimized"};

}  // namespace tovelin::platform::plugins
