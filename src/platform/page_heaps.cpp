#include "platform/page_heaps.hpp"

#include <cstdlib>

namespace tovelin::platform {

void bound_page_heaps() {
  // The least a heap grows before it collects (bytes); the pages keep about 10 MiB alive.
  setenv("JSC_largeHeapSize", "8388608", 0);
  // How much a small heap may grow over what the last collection kept.
  setenv("JSC_smallHeapGrowthFactor", "1.3", 0);
  // Every collection a full one: what a page leaves behind in the old generation (the style
  // sheet's finished transitions, say) holds far more outside the heap than in it, and a heap
  // that hardly grows would reach it only after many minutes. A heap this small is marked
  // through in a few milliseconds.
  setenv("JSC_useGenerationalGC", "false", 0);
}

}  // namespace tovelin::platform
