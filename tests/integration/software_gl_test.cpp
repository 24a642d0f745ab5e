// The drawing settings under the software rasteriser, against the X server in $DISPLAY (Xvfb
// draws GL with Mesa's llvmpipe).
#include "platform/software_gl.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using tovelin::platform::gl_renderer_name;
using tovelin::platform::is_software_renderer;
using tovelin::platform::prefer_cpu_drawing_under_software_gl;

// Each case pairs a renderer string with the expected answer, and an empty name must count as
// hardware.
TEST(SoftwareGl, TellsSoftwareRasterisersFromHardware) {
  struct Case {
    const char* renderer;
    bool software;
  };
  for (const Case& c :
       {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
        Case{"Software Rasterizer", true}, Case{"Google SwiftShader", true},
        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", false}, Case{"", false}}) {
    // Streaming the renderer name makes any failing case name itself.
    EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
  }
}

TEST(SoftwareGl, UnderXvfbSetsOneThreadAndCpuDrawingButKeepsTheUsersChoice) {
  // Needs a live X server; the test stops here without DISPLAY.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  EXPECT_TRUE(is_software_renderer(gl_renderer_name())) << gl_renderer_name();
  // Clearing the variable first shows that the call itself sets it to "1".
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  // A value the user already set must survive the call unchanged.
  setenv("LP_NUM_THREADS", "3", 1);
  EXPECT_TRUE(prefer_cpu_drawing_under_software_gl());
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "3");
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  // With the variable unset, the call writes its own value of "1".
  unsetenv("LP_NUM_THREADS");
  prefer_cpu_drawing_under_software_gl();
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "1");
}

}  // namespace
