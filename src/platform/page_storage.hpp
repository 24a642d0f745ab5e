// The pages' storage (settings, the stored token) on disk, for one copy of the program at a
// time. WebKit's storage processes of two copies on one set of SQLite files lose each other's
// records, and one that quits can take the other's with it. So the first copy on a data folder
// holds it for its whole life; a copy started beside it works on a private snapshot, which goes
// again when that copy quits.
#pragma once

#include <string>

#include "support/handle.hpp"

namespace tovelin::platform {

void close_page_storage_lock(int fd);

class PageStorage {
 public:
  // The page storage of `data_directory` (WebKit's base data folder) for this process: the
  // folders themselves when no other process holds them, else a snapshot of them in a private
  // folder under `private_parent`, with caches of its own.
  static PageStorage claim(const std::string& data_directory, const std::string& cache_directory,
                           const std::string& private_parent);
  // Kept in memory only: nothing is read from or written to disk.
  static PageStorage in_memory();

  PageStorage(PageStorage&& other) noexcept;
  PageStorage& operator=(PageStorage&&) noexcept = delete;
  PageStorage(const PageStorage&) = delete;
  PageStorage& operator=(const PageStorage&) = delete;
  // A private snapshot goes with everything in it.
  ~PageStorage();
  // Removes a private snapshot now; nothing for a copy that owns the folders.
  void remove_private_folder();

  // Where WebKit keeps this copy's page data and caches; both empty when in memory.
  const std::string& data_directory() const { return data_; }
  const std::string& cache_directory() const { return cache_; }
  bool kept_in_memory() const { return data_.empty(); }
  // The private folder of a copy beside another one; empty otherwise.
  const std::string& private_folder() const { return private_; }
  // What this copy must tell the user at start (one line, no newline); empty when it owns the
  // storage.
  const std::string& notice() const { return notice_; }

 private:
  PageStorage() = default;

  std::string data_;
  std::string cache_;
  std::string private_;
  std::string notice_;
  // The lock on the data folder's storage, held while this copy owns it.
  Handle<int, close_page_storage_lock> lock_;
};

// Claims the page storage for the rest of the process and says on standard error what this
// copy cannot store: a folder it cannot write (in memory instead) or a copy beside it (a
// snapshot instead). Call once, before WebKit starts.
const PageStorage& claim_page_storage(const std::string& data_directory,
                                      const std::string& cache_directory);

// The pages are done: a private snapshot goes now, before the process's exit handlers (commands
// still running on other threads must not meet a library already cleaned up while it goes).
void end_page_storage();

}  // namespace tovelin::platform
