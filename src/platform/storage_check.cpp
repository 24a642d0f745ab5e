#include "platform/storage_check.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/handle.hpp"

namespace tovelin::platform {

namespace {

// Mesa maps a 1.25 MiB index into memory when it opens its cache and writes its entries beside
// it; a folder without that room can take no cache at all.
constexpr std::size_t kShaderCacheRoom = 2 * 1024 * 1024;

void close_descriptor(int fd) {
  ::close(fd);
}
using Descriptor = Handle<int, close_descriptor>;

std::string reason(int error) {
  return std::strerror(error);
}

// Mesa's own reading of its boolean variables.
bool switched_on(const char* value) {
  if (value == nullptr) return false;
  return g_ascii_strcasecmp(value, "1") == 0 || g_ascii_strcasecmp(value, "true") == 0 ||
         g_ascii_strcasecmp(value, "y") == 0 || g_ascii_strcasecmp(value, "yes") == 0;
}

std::string account_home() {
  const passwd* account = ::getpwuid(::getuid());
  return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

}  // namespace

Result<void> can_store(const std::string& folder, std::size_t bytes) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return make_error("cannot create " + folder + ": " + reason(errno));
  }
  std::string probe = folder + "/.tovelin-room-XXXXXX";
  // The descriptor is opened with the name's file; the name goes at once.
  Descriptor fd(::mkstemp(probe.data()));
  if (fd.get() < 0) {
    fd.release();
    return make_error("cannot write in " + folder + ": " + reason(errno));
  }
  ::unlink(probe.c_str());
  if (int failed = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes)); failed != 0) {
    return make_error("cannot store in " + folder + ": " + reason(failed));
  }
  return {};
}

std::string shader_cache_folder() {
  if (switched_on(std::getenv("MESA_SHADER_CACHE_DISABLE")) ||
      switched_on(std::getenv("MESA_GLSL_CACHE_DISABLE"))) {
    return "";
  }
  constexpr const char* kName = "/mesa_shader_cache";
  for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"}) {
    if (const char* base = std::getenv(variable); base != nullptr) return base + std::string(kName);
  }
  // Mesa takes the account's home here, not $HOME.
  const std::string home = account_home();
  return home.empty() ? "" : home + "/.cache" + kName;
}

Result<void> allocate_in_full(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    fd.release();
    return errno == ENOENT ? Result<void>{}
                           : make_error("cannot open " + path + ": " + reason(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return {};
  if (int failed = ::posix_fallocate(fd.get(), 0, info.st_size); failed != 0) {
    return make_error("cannot store in " + path + ": " + reason(failed));
  }
  return {};
}

void do_without_unstorable_shader_cache() {
  const std::string folder = shader_cache_folder();
  if (folder.empty()) return;
  auto room = can_store(folder, kShaderCacheRoom);
  // Mesa maps its index into memory as a sparse file: once the disk fills, a write to a page
  // that was never stored kills the process that makes it (the web process, at a new shader).
  // Stored in full now, the index never needs more room; the entries are plain writes, which
  // Mesa gives up on when the disk is full.
  if (room) room = allocate_in_full(folder + "/index");
  if (room) return;
  // Mesa does not survive a cache it cannot grow (the web process dies at its first shader).
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  std::fprintf(stderr,
               "Tovelin: the graphics shader cache cannot be stored (%s); running without it.\n",
               room.error().c_str());
}

}  // namespace tovelin::platform
