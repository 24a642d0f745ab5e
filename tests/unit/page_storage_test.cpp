// The page storage claimed by one copy at a time, against real files, locks and SQLite
// databases: a copy beside another gets a snapshot with what the other's open write-ahead log
// holds, and its private folder goes with it.
#include "platform/page_storage.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/handle.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tovelin::platform::PageStorage;
using tovelin::testing::read_text;
using tovelin::testing::ScratchFolder;
using Database = tovelin::Handle<sqlite3*, sqlite3_close>;
using Statement = tovelin::Handle<sqlite3_stmt*, sqlite3_finalize>;

// An SQLite database in WAL mode kept open, as WebKit's storage process keeps its local
// storage: its latest rows stay in the log, not in the main file.
class OpenDatabase {
 public:
  // Creates the folder first because SQLite does not create directories, then opens the database
  // in WAL mode with automatic checkpoints off, so committed rows stay in the -wal file while this
  // object lives.
  explicit OpenDatabase(const fs::path& path) {
    fs::create_directories(path.parent_path());
    sqlite3_open(path.c_str(), db_.out());
    run("PRAGMA journal_mode=WAL");
    run("PRAGMA wal_autocheckpoint=0");
    // A repeated key replaces the earlier row, so a later insert of tovelin_settings overwrites
    // the value.
    run("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
  }

  void run(const std::string& sql) {
    // An ASSERT inside a void helper returns only from run, not from the test, but the failure is
    // still recorded.
    ASSERT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

 private:
  Database db_;
};

// Opened read-only so that checking a value never writes into the database under test; nullopt
// when the file cannot be opened or the key has no row.
std::optional<std::string> value_in(const fs::path& path, const std::string& key) {
  Database db;
  if (sqlite3_open_v2(path.c_str(), db.out(), SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  Statement query;
  sqlite3_prepare_v2(db.get(), "SELECT value FROM ItemTable WHERE key = ?", -1, query.out(),
                     nullptr);
  sqlite3_bind_text(query.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(query.get()) != SQLITE_ROW) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)));
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the next line runs.
  std::ofstream(path, std::ios::binary) << text;
}

class PageStorageTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch home; SetUp creates only data, leaving cache and runtime for
  // claim to create or, in one test, to find replaced by a file.
  ScratchFolder home{"page-storage"};
  fs::path data = home.path() / "data";
  fs::path cache = home.path() / "cache";
  fs::path runtime = home.path() / "runtime";

  void SetUp() override { fs::create_directories(data); }

  // Every call makes a new claim on the same three folders; the test below shows the claim lasting
  // as long as the returned PageStorage.
  PageStorage claim() {
    return PageStorage::claim(data.string(), cache.string(), runtime.string());
  }
};

TEST_F(PageStorageTest, TheFirstCopyOwnsTheFoldersUntilItEnds) {
  {
    // The first claim gets the real folders, no private folder and no notice.
    PageStorage first = claim();
    EXPECT_EQ(first.data_directory(), data.string());
    EXPECT_EQ(first.cache_directory(), cache.string());
    EXPECT_TRUE(first.private_folder().empty());
    EXPECT_TRUE(first.notice().empty());

    // A claim made while the first still lives gets a private folder, different data and cache
    // directories, and a notice naming the real data folder.
    PageStorage second = claim();
    EXPECT_FALSE(second.private_folder().empty());
    EXPECT_NE(second.data_directory(), data.string());
    EXPECT_NE(second.cache_directory(), cache.string());
    EXPECT_EQ(second.notice(),
              "another copy of the program is using the stored settings in " + data.string() +
                  "; this copy works on a private copy of them, and changes made in it last "
                  "until it quits.");
  }
  // Both ended: the next copy owns the folders again.
  PageStorage later = claim();
  EXPECT_EQ(later.data_directory(), data.string());
  EXPECT_TRUE(later.notice().empty());
}

TEST_F(PageStorageTest, ASecondCopyReadsWhatTheFirstStoredAndItsFolderGoesWithIt) {
  PageStorage first = claim();
  const fs::path local = data / "localstorage" / "tovelin_localhost_0.localstorage";
  OpenDatabase writer(local);
  writer.run("INSERT INTO ItemTable VALUES ('tovelin_settings', '{\"theme\":\"light\"}')");
  // The row must still be in the log and not in the main file, so the snapshot can only see it by
  // taking the log along.
  ASSERT_TRUE(fs::exists(local.string() + "-wal"));
  write_file(data / "storage" / "salt", "12345678");
  // Both files sit in the data folder, but only storage/salt is expected in the snapshot;
  // token-key is not.
  write_file(data / "token-key", "not for the snapshot");

  std::string folder;
  {
    PageStorage second = claim();
    folder = second.private_folder();
    const fs::path copied =
        fs::path(second.data_directory()) / "localstorage" / "tovelin_localhost_0.localstorage";
    EXPECT_EQ(value_in(copied, "tovelin_settings"), "{\"theme\":\"light\"}");
    EXPECT_EQ(read_text(fs::path(second.data_directory()) / "storage" / "salt"), "12345678");
    EXPECT_FALSE(fs::exists(fs::path(second.data_directory()) / "token-key"));
    // The first copy's database is read, never written: its log still holds the row.
    EXPECT_GT(fs::file_size(local.string() + "-wal"), 0u);

    // What the second copy writes stays in its copy.
    {
      // This connection writes only to the copy; the original still reads "light" afterwards.
      OpenDatabase own(copied);
      own.run("INSERT INTO ItemTable VALUES ('tovelin_settings', '{\"theme\":\"dark\"}')");
    }
    EXPECT_EQ(value_in(local, "tovelin_settings"), "{\"theme\":\"light\"}");
  }
  // Destroying the second claim removed its private folder and left the original database as it
  // was.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(value_in(local, "tovelin_settings"), "{\"theme\":\"light\"}");
}

TEST_F(PageStorageTest, APrivateFolderLeftByAKilledCopyIsRemovedByTheNext) {
  PageStorage first = claim();
  // Leftovers under runtime named tovelin-page-storage-*: one with the in-use mark, one with no
  // mark that was just made, and one with no mark but a last-write time two minutes back.
  const fs::path left = runtime / "tovelin-page-storage-left01";
  write_file(left / "in-use", "");
  write_file(left / "data" / "localstorage" / "x.localstorage", "old");
  const fs::path unmarked = runtime / "tovelin-page-storage-made01";
  fs::create_directories(unmarked);
  // Written into by a storage process after its copy had removed it.
  const fs::path rewritten = runtime / "tovelin-page-storage-old001";
  write_file(rewritten / "data" / "localstorage" / "x.localstorage", "late");
  fs::last_write_time(rewritten, fs::file_time_type::clock::now() - std::chrono::minutes(2));

  // Both new claims clear the leftovers while claiming, yet neither removes the other's live
  // private folder, and their folders differ.
  PageStorage second = claim();
  PageStorage third = claim();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(rewritten));
  // One just being made (no mark yet) and those in use stay.
  EXPECT_TRUE(fs::exists(unmarked));
  EXPECT_TRUE(fs::exists(second.private_folder()));
  EXPECT_TRUE(fs::exists(third.private_folder()));
  EXPECT_NE(second.private_folder(), third.private_folder());
}

TEST_F(PageStorageTest, APrivateFolderLeftByAKilledCopyIsRemovedAtTheNextStartAlone) {
  // Even a lone claim, which gets the real folders, removes a marked leftover.
  const fs::path left = runtime / "tovelin-page-storage-left02";
  write_file(left / "in-use", "");
  write_file(left / "data" / "localstorage" / "x.localstorage", "sealed token");
  {
    PageStorage only = claim();
    EXPECT_TRUE(only.private_folder().empty());
    EXPECT_FALSE(fs::exists(left));
  }
}

TEST_F(PageStorageTest, RemovedEarlyAPrivateFolderIsGoneAndAnOwnersFoldersStay) {
  PageStorage first = claim();
  PageStorage second = claim();
  const std::string folder = second.private_folder();
  ASSERT_TRUE(fs::exists(folder));
  // Removing early is allowed on both claims; on the owner it leaves data in place, and the first
  // still holds the claim, so a new claim gets a private folder.
  second.remove_private_folder();
  first.remove_private_folder();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(data));
  // The folders stay the first copy's.
  EXPECT_FALSE(claim().private_folder().empty());
}

TEST_F(PageStorageTest, WithoutARuntimeFolderTheSecondCopyKeepsItsSettingsInMemory) {
  PageStorage first = claim();
  // With a file where runtime should be, no private folder can be made, so the second copy falls
  // back to memory with an empty cache directory and a notice that says why.
  write_file(runtime, "a file where the folder should be");
  PageStorage second = claim();
  EXPECT_TRUE(second.kept_in_memory());
  EXPECT_TRUE(second.cache_directory().empty());
  EXPECT_NE(second.notice().find("this copy keeps its settings in memory (cannot create "),
            std::string::npos)
      << second.notice();
}

}  // namespace
