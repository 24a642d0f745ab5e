// What a command body gets: the windows, the event channel, the worker pool and the shared
// state. The program fills it with the GTK layer; unit tests with fakes.
#pragma once

#include <functional>
#include <string>

#include "lib/core/app_state.hpp"
#include "platform/events.hpp"
#include "platform/task_pool.hpp"
#include "platform/window.hpp"

namespace tovelin_lib {

struct AppHandle {
  tovelin::platform::WindowSystem& windows;
  tovelin::platform::EventEmitter& events;
  tovelin::platform::TaskPool& tasks;
  AppState& state;
  // Ends the process with the given status on the UI loop's next turn.
  std::function<void(int)> request_exit;
  // Where the Notion proxy sends its requests, empty for the Notion API itself; only the test
  // host sets it.
  std::string notion_base{};
};

}  // namespace tovelin_lib
