#include "platform/page_storage.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/storage_check.hpp"
#include "support/result.hpp"

namespace tovelin::platform {

namespace fs = std::filesystem;

void close_page_storage_lock(int fd) {
  ::close(fd);
}

namespace {

using Lock = Handle<int, close_page_storage_lock>;
using Database = Handle<sqlite3*, sqlite3_close>;
using Backup = Handle<sqlite3_backup*, sqlite3_backup_finish>;

// Beside the token key's files in the data folder; the token key work locks the folder itself.
constexpr const char* kLockName = "page-storage.lock";
constexpr const char* kPrivatePrefix = "tovelin-page-storage-";
// Held by the copy that works in a private folder, so a later copy can tell a folder left by a
// copy that was killed from one in use.
constexpr const char* kInUseName = "in-use";
// A private folder without that mark is being made, or was left without it.
constexpr std::chrono::seconds kUnmarkedAge{60};

std::string reason(int error) {
  return std::strerror(error);
}

// An exclusive lock on `path` (made when missing) if no other process holds one; nullopt with
// the system's error (EWOULDBLOCK: another process holds it) otherwise.
std::optional<Lock> try_lock(const std::string& path, int& error) {
  Lock fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    error = errno;
    fd.release();
    return std::nullopt;
  }
  int taken;
  while ((taken = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    error = errno;
    return std::nullopt;
  }
  return fd;
}

bool is_database(const fs::path& file) {
  std::error_code ignored;
  if (fs::exists(file.string() + "-wal", ignored)) return true;
  char header[16] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(header, sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// A database copied through SQLite, so the copy is one committed state that includes what its
// write-ahead log holds: WebKit leaves the latest records in the log, and the main file alone
// can lack them. The source is opened read-only and never checkpointed from here.
Result<void> copy_database(const fs::path& from, const fs::path& to) {
  Database source;
  if (sqlite3_open_v2(from.c_str(), source.out(), SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return make_error("cannot read " + from.string() + ": " + sqlite3_errmsg(source.get()));
  }
  sqlite3_busy_timeout(source.get(), 2000);
  Database target;
  if (sqlite3_open_v2(to.c_str(), target.out(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    return make_error("cannot write " + to.string() + ": " + sqlite3_errmsg(target.get()));
  }
  Backup backup(sqlite3_backup_init(target.get(), "main", source.get(), "main"));
  if (!backup)
    return make_error("cannot copy " + from.string() + ": " + sqlite3_errmsg(target.get()));
  int step = SQLITE_OK;
  // A writer's lock lasts moments; a few tries ride it out.
  for (int attempt = 0; attempt < 20; ++attempt) {
    step = sqlite3_backup_step(backup.get(), -1);
    if (step != SQLITE_BUSY && step != SQLITE_LOCKED) break;
    sqlite3_sleep(100);
  }
  if (step != SQLITE_DONE)
    return make_error("cannot copy " + from.string() + ": " + sqlite3_errstr(step));
  return {};
}

// Reading through SQLite needs room for the log's index beside the database; on a full disk
// the files themselves are copied instead, the log with them, and SQLite replays the log when
// the copy is opened. Only a writer at the same moment could tear them; on a full disk none
// gets far.
Result<void> copy_database_or_files(const fs::path& from, const fs::path& to) {
  auto copied = copy_database(from, to);
  if (copied) return copied;
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(to.string() + suffix, error);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) return copied;
  const fs::path log = from.string() + "-wal";
  if (fs::exists(log, error) &&
      !fs::copy_file(log, to.string() + "-wal", fs::copy_options::overwrite_existing, error)) {
    return copied;
  }
  return {};
}

bool is_sqlite_companion(const std::string& name) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::size_t length = std::strlen(suffix);
    if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
      return true;
  }
  return false;
}

// Copies the folder `from` into `to`, databases through SQLite and without their log and index
// files; goes on past a file it cannot copy and answers the first such failure.
Result<void> copy_folder(const fs::path& from, const fs::path& to) {
  Result<void> outcome;
  auto keep_first = [&outcome](Result<void> step) {
    if (!step && outcome) outcome = std::move(step);
  };
  std::error_code error;
  fs::create_directories(to, error);
  if (error) return make_error("cannot create " + to.string() + ": " + error.message());
  fs::directory_iterator entries(from, error);
  if (error) return make_error("cannot read " + from.string() + ": " + error.message());
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const auto status = entry.symlink_status(error);
    if (error) continue;
    if (fs::is_directory(status)) {
      keep_first(copy_folder(entry.path(), to / name));
    } else if (fs::is_regular_file(status) && !is_sqlite_companion(name)) {
      if (is_database(entry.path())) {
        keep_first(copy_database_or_files(entry.path(), to / name));
      } else if (!fs::copy_file(entry.path(), to / name, error)) {
        keep_first(make_error("cannot copy " + entry.path().string() + ": " + error.message()));
      }
    }
  }
  return outcome;
}

// WebKit keeps everything in folders of its own; the files at the top are the token key's and
// the lock, which stay with the data folder.
Result<void> snapshot(const fs::path& data, const fs::path& to) {
  Result<void> outcome;
  std::error_code error;
  fs::create_directories(to, error);
  if (error) return make_error("cannot create " + to.string() + ": " + error.message());
  fs::directory_iterator entries(data, error);
  if (error) return make_error("cannot read " + data.string() + ": " + error.message());
  for (const auto& entry : entries) {
    if (!fs::is_directory(entry.symlink_status(error))) continue;
    if (auto copied = copy_folder(entry.path(), to / entry.path().filename()); !copied && outcome) {
      outcome = std::move(copied);
    }
  }
  return outcome;
}

// Private folders whose copy was killed before it could remove them.
void remove_left_private_folders(const fs::path& parent) {
  std::error_code error;
  fs::directory_iterator entries(parent, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (entry.path().filename().string().rfind(kPrivatePrefix, 0) != 0) continue;
    if (!fs::is_directory(entry.symlink_status(error))) continue;
    const fs::path in_use = entry.path() / kInUseName;
    if (!fs::exists(in_use, error)) {
      // Just made, or written into by a storage process after its copy removed it.
      const auto changed = fs::last_write_time(entry.path(), error);
      if (!error && fs::file_time_type::clock::now() - changed > kUnmarkedAge) {
        fs::remove_all(entry.path(), error);
      }
      continue;
    }
    int held = 0;
    if (auto lock = try_lock(in_use.string(), held)) fs::remove_all(entry.path(), error);
  }
}

}  // namespace

PageStorage::PageStorage(PageStorage&& other) noexcept
    : data_(std::exchange(other.data_, {})),
      cache_(std::exchange(other.cache_, {})),
      private_(std::exchange(other.private_, {})),
      notice_(std::exchange(other.notice_, {})),
      session_only_(std::exchange(other.session_only_, false)),
      lock_(std::move(other.lock_)) {}

PageStorage::~PageStorage() {
  remove_private_folder();
}

void PageStorage::remove_private_folder() {
  if (private_.empty()) return;
  std::error_code ignored;
  fs::remove_all(private_, ignored);
}

PageStorage PageStorage::in_memory() {
  return PageStorage();
}

PageStorage PageStorage::read_only(const std::string& data_directory, const std::string& why,
                                   const std::string& private_parent) {
  PageStorage storage;
  storage.session_only_ = true;
  const std::string lasting = "; changes are kept until the program quits.";
  std::string folder = private_parent + "/" + kPrivatePrefix + "XXXXXX";
  std::error_code error;
  if (!fs::exists(data_directory, error)) {
    storage.notice_ = "settings cannot be stored (" + why + ")" + lasting;
    return storage;
  }
  remove_left_private_folders(private_parent);
  g_mkdir_with_parents(private_parent.c_str(), 0700);
  if (g_mkdtemp_full(folder.data(), 0700) == nullptr) {
    storage.notice_ = "settings cannot be stored (" + why + ") and cannot be read (cannot create " +
                      folder + ": " + reason(errno) + ")" + lasting;
    return storage;
  }
  int held = 0;
  if (auto lock = try_lock(folder + "/" + kInUseName, held)) storage.lock_ = std::move(*lock);
  storage.private_ = folder;
  storage.data_ = folder + "/data";
  storage.cache_ = folder + "/cache";
  auto copied = snapshot(data_directory, storage.data_);
  storage.notice_ = "settings cannot be stored (" + why + "); the stored ones are read" +
                    (copied ? "" : " (not all could be read: " + copied.error() + ")") + lasting;
  return storage;
}

PageStorage PageStorage::claim(const std::string& data_directory,
                               const std::string& cache_directory,
                               const std::string& private_parent) {
  PageStorage storage;
  int held = 0;
  if (auto lock = try_lock(data_directory + "/" + kLockName, held)) {
    storage.lock_ = std::move(*lock);
    storage.data_ = data_directory;
    storage.cache_ = cache_directory;
    // A snapshot left by a killed copy holds the sealed token; it goes at the next start, not
    // only when a copy runs beside this one.
    remove_left_private_folders(private_parent);
    return storage;
  }
  if (held != EWOULDBLOCK) {
    // No lock to be had at all (the folder's own checks said it can be written): as without
    // one.
    storage.data_ = data_directory;
    storage.cache_ = cache_directory;
    return storage;
  }

  const std::string in_use = "another copy of the program is using the stored settings in " +
                             data_directory + "; this copy ";
  const std::string lasting = ", and changes made in it last until it quits.";
  remove_left_private_folders(private_parent);
  g_mkdir_with_parents(private_parent.c_str(), 0700);
  std::string folder = private_parent + "/" + kPrivatePrefix + "XXXXXX";
  if (g_mkdtemp_full(folder.data(), 0700) == nullptr) {
    storage.session_only_ = true;
    storage.notice_ = in_use + "keeps its settings in memory (cannot create " + folder + ": " +
                      reason(errno) + ")" + lasting;
    return storage;
  }
  storage.private_ = folder;
  storage.session_only_ = true;
  if (auto lock = try_lock(folder + "/" + kInUseName, held)) storage.lock_ = std::move(*lock);
  storage.data_ = folder + "/data";
  storage.cache_ = folder + "/cache";
  auto copied = snapshot(data_directory, storage.data_);
  storage.notice_ = in_use + "works on a private copy of them" +
                    (copied ? "" : " (not all could be copied: " + copied.error() + ")") + lasting;
  return storage;
}

namespace {

std::optional<PageStorage>& process_storage() {
  static std::optional<PageStorage> storage;
  return storage;
}

}  // namespace

const PageStorage& claim_page_storage(const std::string& data_directory,
                                      const std::string& cache_directory) {
  // Lives until the process exits.
  std::optional<PageStorage>& storage = process_storage();
  if (storage) return *storage;
  storage.emplace([&] {
    auto room = can_store(data_directory, kSettingsRoom);
    PageStorage claimed =
        room ? PageStorage::claim(data_directory, cache_directory, g_get_user_runtime_dir())
             : PageStorage::read_only(data_directory, room.error(), g_get_user_runtime_dir());
    if (!claimed.notice().empty()) {
      std::fprintf(stderr, "Tovelin: %s\n", claimed.notice().c_str());
    }
    for (const std::string& piece : damaged_storage(data_directory)) {
      std::fprintf(stderr,
                   "Tovelin: the stored settings are damaged: %s/%s is not as it must be.\n",
                   data_directory.c_str(), piece.c_str());
    }
    return claimed;
  }());
  return *storage;
}

const PageStorage* claimed_page_storage() {
  auto& storage = process_storage();
  return storage ? &*storage : nullptr;
}

namespace {

// WebKit's folders at the top of the data folder, and the token key file beside them.
constexpr std::array<const char*, 4> kStorageFolders{"localstorage", "storage", "indexeddb",
                                                     "mediakeys"};
constexpr const char* kDatabaseSuffix = ".localstorage";
constexpr const char* kSetAsidePrefix = "damaged-";

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> damaged_storage(const std::string& data_directory) {
  std::vector<std::string> damaged;
  const fs::path data(data_directory);
  std::error_code error;
  for (const char* name : kStorageFolders) {
    const auto status = fs::symlink_status(data / name, error);
    if (error || !fs::exists(status)) continue;
    if (!fs::is_directory(status)) {
      damaged.emplace_back(name);
      continue;
    }
    if (std::string_view(name) != "localstorage") continue;
    for (const auto& entry : fs::directory_iterator(data / name, error)) {
      const std::string file = entry.path().filename().string();
      if (ends_with(file, kDatabaseSuffix) && !fs::is_regular_file(entry.symlink_status(error))) {
        damaged.push_back(std::string(name) + "/" + file);
      }
    }
  }
  return damaged;
}

Result<std::string> set_aside(const std::string& data_directory,
                              const std::vector<std::string>& damaged) {
  std::string folder = data_directory + "/" + kSetAsidePrefix + "XXXXXX";
  if (g_mkdtemp_full(folder.data(), 0700) == nullptr) {
    return make_error("cannot create " + folder + ": " + reason(errno));
  }
  for (const std::string& piece : damaged) {
    const fs::path from = fs::path(data_directory) / piece;
    const fs::path to = fs::path(folder) / piece;
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    // Within one folder: a rename keeps everything as it was, at no cost in room.
    fs::rename(from, to, error);
    if (error) return make_error("cannot move " + from.string() + ": " + error.message());
  }
  return folder;
}

void end_page_storage() {
  if (auto& storage = process_storage()) storage->remove_private_folder();
}

}  // namespace tovelin::platform
