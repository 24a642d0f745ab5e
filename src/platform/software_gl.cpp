/*
 * Finds out whether GL is a software rasteriser and, if so, switches WebKit to CPU drawing. EGL is
 * opened at run time and its entry points are resolved into a table of function pointers. A
 * short-lived session then opens a GLES 2 context on the default display, without a surface, just
 * long enough to read the renderer's name, and takes it all down again. The name is matched
 * against known software rasteriser names, and a match sets two environment variables without
 * overwriting values already there.
 */
#include "platform/software_gl.hpp"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "support/handle.hpp"

namespace tovelin::platform {
namespace {

// EGL is loaded only to ask this one question; the program does not link it.
constexpr const char* kLibrary = "libEGL.so.1";
constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

// Deleter for Library, so the EGL library is closed on every return from gl_renderer_name.
void close_library(void* library) {
  dlclose(library);
}
using Library = Handle<void*, close_library>;

// Every pointer stays null until load fills it, so a table is usable only after load returned
// true.
struct Egl {
  decltype(&eglGetDisplay) get_display = nullptr;
  decltype(&eglInitialize) initialize = nullptr;
  decltype(&eglTerminate) terminate = nullptr;
  decltype(&eglBindAPI) bind_api = nullptr;
  decltype(&eglChooseConfig) choose_config = nullptr;
  decltype(&eglCreateContext) create_context = nullptr;
  decltype(&eglDestroyContext) destroy_context = nullptr;
  decltype(&eglMakeCurrent) make_current = nullptr;
  decltype(&eglGetProcAddress) get_proc_address = nullptr;
};

// The result of dlsym is cast to the exact pointer type of the field; a missing symbol gives
// false.
template <class F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

// The && chain stops at the first missing symbol and leaves later fields null; the caller gives up
// on false, so none of them is called.
bool load(void* library, Egl& egl) {
  return resolve(library, "eglGetDisplay", egl.get_display) &&
         resolve(library, "eglInitialize", egl.initialize) &&
         resolve(library, "eglTerminate", egl.terminate) &&
         resolve(library, "eglBindAPI", egl.bind_api) &&
         resolve(library, "eglChooseConfig", egl.choose_config) &&
         resolve(library, "eglCreateContext", egl.create_context) &&
         resolve(library, "eglDestroyContext", egl.destroy_context) &&
         resolve(library, "eglMakeCurrent", egl.make_current) &&
         resolve(library, "eglGetProcAddress", egl.get_proc_address);
}

// The display and a context on it for the length of one question.
class Session {
 public:
  explicit Session(const Egl& egl) : egl_(egl) {}
  // Undoes only the steps renderer reached: an early return leaves the context unset or
  // initialised_ false, and those steps are then skipped.
  ~Session() {
    if (context_ != EGL_NO_CONTEXT) {
      egl_.make_current(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      egl_.destroy_context(display_, context_);
    }
    if (initialised_) egl_.terminate(display_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each failing step returns an empty string and leaves its clean-up to the destructor. Meant to
  // be called once per Session, since it overwrites display_ and context_.
  std::string renderer() {
    display_ = egl_.get_display(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY) return {};
    EGLint major = 0;
    EGLint minor = 0;
    if (egl_.initialize(display_, &major, &minor) != EGL_TRUE) return {};
    initialised_ = true;
    if (egl_.bind_api(EGL_OPENGL_ES_API) != EGL_TRUE) return {};
    // The list ends with EGL_NONE and asks for a config that can render OpenGL ES 2.
    const std::array<EGLint, 3> wanted{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // A successful call may still match nothing, so found is checked too.
    if (egl_.choose_config(display_, wanted.data(), &config, 1, &found) != EGL_TRUE || found < 1) {
      return {};
    }
    const std::array<EGLint, 3> attributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = egl_.create_context(display_, config, EGL_NO_CONTEXT, attributes.data());
    if (context_ == EGL_NO_CONTEXT) return {};
    // Without a surface: needs EGL_KHR_surfaceless_context, which every Mesa driver has.
    if (egl_.make_current(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE)
      return {};
    using GetString = const unsigned char* (*)(unsigned);
    // glGetString is fetched through EGL because the program links no GL library.
    auto get_string = reinterpret_cast<GetString>(egl_.get_proc_address("glGetString"));
    if (get_string == nullptr) return {};
    const unsigned char* name = get_string(kGlRenderer);
    return name != nullptr ? std::string(reinterpret_cast<const char*>(name)) : std::string();
  }

 private:
  // A reference: the Egl table must outlive the session, as it does on gl_renderer_name's stack.
  const Egl& egl_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool initialised_ = false;
};

}  // namespace

// A case-sensitive substring test, so "llvmpipe (LLVM, 256 bits)" matches through "llvmpipe". An
// empty name matches nothing, so a renderer that could not be read counts as hardware.
bool is_software_renderer(const std::string& renderer) {
  constexpr std::array<std::string_view, 5> kSoftware{"llvmpipe", "softpipe", "swrast",
                                                      "SwiftShader", "Software Rasterizer"};
  for (std::string_view name : kSoftware) {
    if (renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

std::string gl_renderer_name() {
  Library library(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL));
  if (!library) return {};
  Egl egl;
  if (!load(library.get(), egl)) return {};
  // Declared after library, so it is destroyed first and the context is torn down while EGL is
  // still loaded.
  Session session(egl);
  return session.renderer();
}

bool prefer_cpu_drawing_under_software_gl() {
  if (!is_software_renderer(gl_renderer_name())) return false;
  // More rasteriser threads only hand the small surfaces back and forth between them.
  setenv("LP_NUM_THREADS", "1", 0);
  // Skia's GL painting through the software rasteriser costs more than painting on the CPU.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return true;
}

}  // namespace tovelin::platform
