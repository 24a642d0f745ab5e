/*
 * Runs the application, then exits with status 0 once it returns.
 */
#include "lib/app/run.hpp"

namespace tovelin {
int main() {
  tovelin_lib::run();
  return 0;
}
}  // namespace tovelin

int main() { return tovelin::main(); }
