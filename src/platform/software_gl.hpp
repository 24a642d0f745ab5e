// Drawing settings for machines where GL is the software rasteriser (llvmpipe and kin):
// WebKit's defaults suit a GPU and waste a core there.
#pragma once

#include <string>

namespace tovelin::platform {

// Whether a GL renderer name is a software rasteriser's.
bool is_software_renderer(const std::string& renderer);

// The GL renderer's name as the default EGL display reports it; empty when none can be read.
std::string gl_renderer_name();

// Under a software rasteriser: one rasteriser thread and WebKit's CPU drawing path, for every
// web process started after this call. A variable the user already set is kept. A hardware
// driver keeps its defaults. Call before the first web view exists. Returns whether GL is a
// software rasteriser, which the pages learn too (no endless animation is cheap there).
bool prefer_cpu_drawing_under_software_gl();

}  // namespace tovelin::platform
