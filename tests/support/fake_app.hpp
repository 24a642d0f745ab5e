// An AppHandle over the fakes, for command tests.
#pragma once

#include <atomic>
#include <memory>

#include "fake_windows.hpp"
#include "lib/core/app_handle.hpp"

namespace tovelin::testing {

// Wires the fakes, a task pool and app state into a real AppHandle, declared last so it binds to
// members already built; its exit callback stores the status, and the constructor makes emits log
// beside window operations.
struct FakeApp {
  std::unique_ptr<FakeWindowSystem> windows = FakeWindowSystem::with_window_table();
  FakeEvents events;
  platform::TaskPool tasks;
  tovelin_lib::AppState state;
  std::atomic<int> exit_status{-1};
  tovelin_lib::AppHandle handle{*windows, events, tasks, state,
                                [this](int status) { exit_status = status; }};

  FakeApp() { events.log = &windows->log; }
};

}  // namespace tovelin::testing
