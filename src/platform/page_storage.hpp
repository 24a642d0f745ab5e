// The pages' storage (settings, the stored token) on disk, for one copy of the program at a
// time. WebKit's storage processes of two copies on one set of SQLite files lose each other's
// records, and one that quits can take the other's with it. So the first copy on a data folder
// holds it for its whole life; a copy started beside it works on a private snapshot, which goes
// again when that copy quits.
#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"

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
  // For a data folder that cannot be written (a full disk): what it holds is read from a
  // snapshot in a private folder under `private_parent`, and changes last until the copy quits;
  // in memory when no snapshot can be made. `why` says why the folder cannot be written.
  static PageStorage read_only(const std::string& data_directory, const std::string& why,
                               const std::string& private_parent);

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
  // Whether changes made in this copy last only until it quits.
  bool session_only() const { return session_only_; }

 private:
  PageStorage() = default;

  std::string data_;
  std::string cache_;
  std::string private_;
  std::string notice_;
  bool session_only_ = false;
  // The lock on the data folder's storage, held while this copy owns it.
  Handle<int, close_page_storage_lock> lock_;
};

// Claims the page storage for the rest of the process and says on standard error what this
// copy cannot store: a folder it cannot write (in memory instead) or a copy beside it (a
// snapshot instead). Call once, before WebKit starts.
const PageStorage& claim_page_storage(const std::string& data_directory,
                                      const std::string& cache_directory);

// The storage this process claimed; nullptr before claim_page_storage.
const PageStorage* claimed_page_storage();

// The pieces of a data folder's page storage that are not what they must be (a database that
// is a folder, a folder that is a file), relative to the folder. WebKit writes nothing that
// lasts past them and says nothing of it.
std::vector<std::string> damaged_storage(const std::string& data_directory);

// Moves `pieces` (relative to the data folder) out of the way, into a new folder in it that
// keeps them as they were; answers that folder. Page storage starts afresh at the next start.
Result<std::string> set_aside(const std::string& data_directory,
                              const std::vector<std::string>& pieces);

// The pages are done: a private snapshot goes now, before the process's exit handlers (commands
// still running on other threads must not meet a library already cleaned up while it goes).
void end_page_storage();

}  // namespace tovelin::platform
