#include "platform/page_heaps.hpp"

#include <cstdlib>

namespace tovelin::platform {

void bound_page_heaps() {
  // The least a heap grows before it collects (bytes); the pages keep about 10 MiB alive.
  setenv("JSC_largeHeapSize", "8388608", 0);
  // How much a small heap may grow over what the last collection kept.
  setenv("JSC_smallHeapGrowthFactor", "1.3", 0);
}

}  // namespace tovelin::platform
