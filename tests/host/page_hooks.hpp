#pragma once

#include <string>

namespace tovelin::testing {

// Script the test host runs at document start in every page, after the page API: it creates
// `window.__TOVELIN_TEST__` with `pet` (the pet page's pins, the parsed JSON of
// $TOVELIN_TEST_PET, or {}) and `listening` (how many listeners each event has had
// registered with the program), which the end-to-end driver waits on.
std::string page_hooks_script(const char* pet_pins);

}  // namespace tovelin::testing
