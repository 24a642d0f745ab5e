/*
 * Takes group and other access away from the data folder and everything under it, and writes
 * single files so that no other user ever reads them. make_private creates the folder, opens it
 * without following a link, and hands that descriptor to tighten, which walks down level by level
 * through openat relative to each parent's descriptor. write_private_file writes a 0600 temporary
 * beside the target, syncs it and renames it over the target. Every failure is reported through
 * failure with the current errno text, so it must be built before any later call can change errno.
 */
#include "lib/secrets/private_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/glib_handles.hpp"

namespace tovelin_lib::secrets {

namespace {

using tovelin::make_error;
using tovelin::Result;

// Reads errno at the moment it is called, so the write paths below build the error before close or
// unlink run and overwrite errno.
Result<void> failure(const std::string& what, const std::string& path) {
  return make_error(what + " " + path + ": " + std::strerror(errno));
}

// One folder level below an open folder, through descriptors, so a path swapped for a link
// meanwhile cannot lead the walk elsewhere.
Result<void> tighten(int folder, const std::string& path, int depth) {
  // Recursion stops with an error more than 64 levels below the top folder instead of descending
  // without bound.
  if (depth > 64) return make_error("the data folder is nested too deeply at " + path);
  if (::fchmod(folder, 0700) != 0) return failure("cannot make private", path);
  // fdopendir takes ownership of the descriptor it gets and closedir closes it, so a duplicate is
  // handed over and `folder` stays open for the fstatat and openat calls below.
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return failure("cannot list", path);
  // All names are gathered and the listing closed before any descent, so a deeper level never runs
  // while this level's listing stream is still open.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW a link is seen as a link, neither folder nor regular file, so it is
    // skipped. An entry that vanished since the listing is skipped as well.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const int sub =
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;  // gone meanwhile
      auto done = tighten(sub, child, depth + 1);
      ::close(sub);
      if (!done) return done;
    } else if (S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
      const int file =
          ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (file < 0) continue;
      const int changed = ::fchmod(file, info.st_mode & 0700);
      ::close(file);
      if (changed != 0) return failure("cannot make private", child);
    }
  }
  return {};
}

}  // namespace

Result<void> make_private(const std::string& folder) {
  // An existing folder passes here with its mode unchanged. Its mode is corrected by the fchmod at
  // the top of tighten.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return failure("cannot create", folder);
  // O_NOFOLLOW refuses a top folder that is itself a symbolic link.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure("cannot open", folder);
  auto done = tighten(fd, folder, 0);
  ::close(fd);
  return done;
}

Result<void> write_private_file(const std::string& path, const std::string& text) {
  const bool made =
      g_mkdir_with_parents(tovelin::take_text(g_path_get_dirname(path.c_str())).c_str(), 0700) == 0;
  if (!made) return failure("cannot create the folder of", path);
  // g_mkstemp_full replaces the XXXXXX in place, so `temp` then names the real temporary for the
  // later unlink and rename.
  std::string temp = path + ".XXXXXX";
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return failure("cannot write beside", path);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A write interrupted by a signal is retried. A short write continues from `written` until all
    // of `text` is out.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = failure("cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the replaced file never stands with missing
  // contents. An error from close counts as a write failure too.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto error = failure("cannot write", temp);
    ::unlink(temp.c_str());
    return error;
  }
  // The temporary lies in the same folder, so the rename swaps the file in one step. On failure
  // the old file at `path` is left as it was.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = failure("cannot replace", path);
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

}  // namespace tovelin_lib::secrets
