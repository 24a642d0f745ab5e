// How much memory the pages' processes may hold: JavaScript heaps, compiled code, malloc arenas.
#pragma once

namespace tovelin::platform {

// JavaScriptCore sizes its heap by the machine's memory: on a desktop it lets at least 32 MiB of
// garbage pile up before it collects, so a page that draws all day (the pet's 20 frames a
// second leave a few KiB each) swings its web process by tens of MiB and looks like a leak for
// many minutes. Here a collection comes once the heap has grown by about a third over what the
// last one kept, every collection is a full one, one thread marks, scripts are not compiled by
// the optimising tier, and the process's threads share two malloc arenas. For every web process
// started after this call; a variable the user already set is kept. Call before the first web
// view exists and before any other thread runs.
void bound_page_heaps();

}  // namespace tovelin::platform
