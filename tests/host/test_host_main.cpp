// The program as tests drive it: the same application with automation allowed and a control
// socket through which a test runs script in any window's page and reads the result.
//
// Protocol on $TOVELIN_TEST_SOCKET (a Unix socket path): one JSON object per line,
// {"label": "pet", "script": "return await ..."} -> {"ok": <value>} or {"error": "..."}.
// The script is the body of an async function.
#include <cstdlib>

#include "host/test_control.hpp"
#include "lib/app/run.hpp"

int main() {
  tovelin_lib::RunOptions options;
  options.automation = true;
  options.after_setup = [](tovelin::platform::Application& app, tovelin_lib::AppHandle&) {
    if (const char* path = std::getenv("TOVELIN_TEST_SOCKET"))
      tovelin::testing::start_test_control(app, path);
  };
  return tovelin_lib::run_with(options);
}
