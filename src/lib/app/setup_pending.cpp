// Placeholder until the tray and the pet's start corner are built; delete with that change.
#include "lib/app/setup.hpp"

namespace tovelin_lib {

tovelin::Result<void> setup_app(AppHandle&) {
  return {};
}

}  // namespace tovelin_lib
