#include "platform/page_heaps.hpp"

#include <cstdlib>

namespace tovelin::platform {

void bound_page_heaps() {
  // The least a heap grows before it collects (bytes); the pages keep about 10 MiB alive.
  setenv("JSC_largeHeapSize", "8388608", 0);
  // How much a small heap may grow over what the last collection kept.
  setenv("JSC_smallHeapGrowthFactor", "1.3", 0);
  // Every collection a full one: what a page leaves behind in the old generation (after the
  // pointer's passes over the pet, say) can hold far more outside the heap than in it, and
  // only a full collection reaches it. A heap this small is marked through in about 10 ms;
  // while the pet walks that comes many times a minute.
  setenv("JSC_useGenerationalGC", "false", 0);
  // Most of those collections come from WebKit in the idle time between two frames, each
  // marking a heap of about 10 MiB: one marking thread does that with shorter pauses and less
  // of a core than eight that must be woken and kept in step.
  setenv("JSC_numberOfGCMarkers", "1", 0);
  // No optimising tier. The pages' code is small and runs in short bursts between frames: the
  // optimised code and its compilations held 7 to 20 MiB more in the web process, and a
  // walking pet's frame costs no more without them.
  setenv("JSC_useDFGJIT", "false", 0);
  // Two malloc arenas, not one for each busy thread: with a dozen painting threads a web
  // process kept 50 to 75 MiB in such arenas, and they grew slowly all day. With two it holds
  // 4 to 10 MiB less. Each process reads this when it starts, so it holds for the web
  // processes, not for this one.
  setenv("MALLOC_ARENA_MAX", "2", 0);
}

}  // namespace tovelin::platform
