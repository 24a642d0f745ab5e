// The token key against a real GNOME Keyring in a private D-Bus session (SecretService.*, run
// by tests/secrets/with-keyring under dbus-run-session) and with no session bus at all
// (TokenKeyTest.*, Sealing.*).
#include "lib/secrets/token_key.hpp"
#include "lib/secrets/token_key_schema.hpp"
#include "lib/secrets/token_seal.hpp"
#include "support/glib_handles.hpp"
#include "support/scratch_folder.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tovelin_lib::secrets::folded_key_schema;
using tovelin_lib::secrets::key_file_path;
using tovelin_lib::secrets::KeyStore;
using tovelin_lib::secrets::kTokenKeyAttribute;
using tovelin_lib::secrets::kTokenKeyPurpose;
using tovelin_lib::secrets::marker_path;
using tovelin_lib::secrets::open_sealed;
using tovelin_lib::secrets::seal_for_key;
using tovelin_lib::secrets::sealing_public_key;
using tovelin_lib::secrets::token_key;
using tovelin_lib::secrets::token_key_schema;

using tovelin::testing::read_text;

// Frees a list returned by libsecret together with the reference it holds on each element;
// ObjectList uses it so search and collection lists are released at scope end.
void unref_all(GList* list) {
  g_list_free_full(list, g_object_unref);
}
using ObjectList = tovelin::Handle<GList*, unref_all>;

// Returns how many bytes a base64 string decodes to; the handle frees the decoded bytes right
// away. A 44-character string with one trailing '=' gives 32.
std::size_t decoded_size(const std::string& base64) {
  gsize length = 0;
  tovelin::Handle<guchar*, g_free> decoded(g_base64_decode(base64.c_str(), &length));
  return length;
}

// Each test gets a fresh scratch folder. dir_ names a subfolder of it, which some tests create
// themselves and others leave for token_key to create.
class TokenKeyTest : public ::testing::Test {
 protected:
  // An empty path would make dir_ a relative path in the working directory, so the test stops
  // before anything is written there.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  tovelin::testing::ScratchFolder scratch_{"keys"};
  // Declared after scratch_, so it is initialised only once scratch_ has its path.
  const fs::path dir_ = scratch_.path() / "com.tovelin.app";
};

class SecretService : public TokenKeyTest {
 protected:
  // Each keyring test starts with no stored token key and no folded keys, whatever earlier tests
  // left behind. The folded-key schema is cleared without attribute filters.
  void SetUp() override {
    TokenKeyTest::SetUp();
    secret_password_clear_sync(token_key_schema(), nullptr, nullptr, kTokenKeyAttribute,
                               kTokenKeyPurpose, nullptr);
    secret_password_clear_sync(folded_key_schema(), nullptr, nullptr, nullptr);
  }
};

// Two fixed, distinct keys in base64, used where a test needs a known key rather than a fresh one.
const std::string kOldKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const std::string kOtherKey = "Hx4dHBsaGRgXFhUUExIREA8ODQwLCgkIBwYFBAMCAQA=";

TEST_F(SecretService, TheKeyIsMadeOnceAndKeptInTheKeyringNotOnDisk) {
  auto first = token_key(dir_.string());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->store, KeyStore::secret_service);
  // A fresh key is 32 bytes once decoded, and while the keyring is present no key file is written.
  EXPECT_EQ(decoded_size(first->base64), 32u);
  EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));

  gchar* kept = secret_password_lookup_sync(token_key_schema(), nullptr, nullptr,
                                            kTokenKeyAttribute, kTokenKeyPurpose, nullptr);
  ASSERT_NE(kept, nullptr) << "the keyring holds the key";
  EXPECT_EQ(std::string(kept), first->base64);
  secret_password_free(kept);
  EXPECT_STREQ(token_key_schema()->name, "com.tovelin.app.TokenKey")
      << "keys kept by earlier runs are filed under this name";

  EXPECT_EQ(read_text(marker_path(dir_.string())), *sealing_public_key(first->base64) + "\n")
      << "the marker says the key is in the service and holds only its public half";
  EXPECT_EQ(first->sealing_key, *sealing_public_key(first->base64));

  // A second call finds the stored key instead of making a new one.
  auto again = token_key(dir_.string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->base64, first->base64);
}

TEST_F(SecretService, AKeyFileBesideTheKeyringsKeyIsFoldedInAndRemoved) {
  auto kept = token_key(dir_.string());
  ASSERT_TRUE(kept.ok()) << kept.error();
  // The file's key differs from the keyring's, so the test can tell which one token_key keeps.
  std::ofstream(key_file_path(dir_.string())) << kOldKey << "\n";

  // The first run folds the file's key in and deletes the file. The second run finds no file yet
  // still reports the folded key, so folded keys are kept beyond the file.
  for (int run = 0; run < 2; ++run) {
    auto key = token_key(dir_.string());
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->base64, kept->base64) << "the keyring's key stays the key";
    EXPECT_EQ(key->folded, std::vector<std::string>{kOldKey})
        << "what the file's key sealed can still be opened, also in a later run";
    EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));
  }
}

TEST_F(SecretService, AKeyFileFromBeforeMovesIntoTheKeyring) {
  const std::string old_key = kOldKey;
  // With no key in the keyring, the file's key is adopted as the key itself rather than folded.
  fs::create_directories(dir_);
  std::ofstream(key_file_path(dir_.string())) << old_key << "\n";
  auto moved = token_key(dir_.string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->store, KeyStore::secret_service);
  EXPECT_EQ(moved->base64, old_key) << "what the old key sealed stays readable";
  EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));
  // Later calls read the moved key back from the keyring, with nothing folded.
  EXPECT_EQ(token_key(dir_.string())->base64, old_key);
  EXPECT_TRUE(token_key(dir_.string())->folded.empty());
}

// Counts the unlock requests this process sends to the secret service on the session bus
// that libsecret shares.
class UnlockRequests {
 public:
  // If no session bus can be reached, no filter is installed and count() stays 0.
  UnlockRequests()
      : bus_(tovelin::GObjectPtr<GDBusConnection>::adopt(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
    if (bus_)
      filter_ = g_dbus_connection_add_filter(bus_.get(), &UnlockRequests::seen, this, nullptr);
  }
  // The filter is removed in the destructor body, before bus_ drops its reference.
  ~UnlockRequests() {
    if (bus_) g_dbus_connection_remove_filter(bus_.get(), filter_);
  }
  int count() const { return count_.load(); }

 private:
  // GDBus runs filters on its worker thread, hence the atomic count. Only outgoing Unlock calls on
  // the Secret Service interface are counted, and the message is returned unchanged so it is still
  // sent.
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer self) {
    if (!incoming && g_strcmp0(g_dbus_message_get_member(message), "Unlock") == 0 &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Secret.Service") == 0) {
      ++static_cast<UnlockRequests*>(self)->count_;
    }
    return message;
  }
  tovelin::GObjectPtr<GDBusConnection> bus_;
  guint filter_ = 0;
  std::atomic<int> count_{0};
};

// Last of the keyring's cases: without a prompt nothing unlocks the keyring again.
TEST_F(SecretService, AKeyInALockedKeyringIsNeverReplaced) {
  // A key is stored first, so the locked keyring has something to keep out of reach.
  auto kept = token_key(dir_.string());
  ASSERT_TRUE(kept.ok()) << kept.error();
  tovelin::ErrorPtr error;
  auto service = tovelin::GObjectPtr<::SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, error.out()));
  ASSERT_TRUE(service) << tovelin::message_of(error, "no service");
  ObjectList collections(secret_service_get_collections(service.get()));
  // Locking every collection makes the stored key unreadable without an unlock prompt; the call
  // must report at least one locked object.
  ASSERT_GT(
      secret_service_lock_sync(service.get(), collections.get(), nullptr, nullptr, error.out()), 0)
      << tovelin::message_of(error, "nothing locked");

  // The unlock prompt cannot be shown here (no display for the prompter): it fails as one that
  // was dismissed does, and the store is asked no more.
  UnlockRequests unlocks;
  auto locked = token_key(dir_.string());
  ASSERT_TRUE(locked.ok()) << locked.error();
  EXPECT_EQ(locked->store, KeyStore::secret_service);
  EXPECT_TRUE(locked->base64.empty()) << "no second key while the first is out of reach";
  // The sealing key comes from the marker, so sealing still works while locked, and the kept
  // secret key opens what it sealed.
  EXPECT_EQ(locked->sealing_key, kept->sealing_key);
  EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));
  auto opened =
      open_sealed(kept->base64, *seal_for_key(locked->sealing_key, "secret_while_locked"));
  // Printing the error on failure lets a mismatch show why opening failed.
  EXPECT_EQ(opened.ok() ? *opened : opened.error(), "secret_while_locked");

  tovelin::Handle<GHashTable*, g_hash_table_unref> attributes(
      secret_attributes_build(token_key_schema(), kTokenKeyAttribute, kTokenKeyPurpose, nullptr));
  ObjectList items(secret_service_search_sync(service.get(), token_key_schema(), attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, nullptr));
  // Exactly one item under the token key attributes proves that no replacement key was written
  // while the keyring was locked.
  EXPECT_EQ(g_list_length(items.get()), 1u) << "the stored key is the only one";

  // Every page asks again while it has no key: the dismissed prompt is not shown again.
  for (int page = 0; page < 5; ++page) {
    auto again = token_key(dir_.string());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again->base64.empty());
  }
  EXPECT_EQ(unlocks.count(), 1) << "one unlock prompt a run";
  // The second argument asks token_key to prompt again, and it must send exactly one more Unlock.
  ASSERT_TRUE(token_key(dir_.string(), true).ok());
  EXPECT_EQ(unlocks.count(), 2) << "unless the user asks again";
}

TEST_F(TokenKeyTest, WithoutASecretServiceTheKeyFileIsTheUsersAlone) {
  auto first = token_key(dir_.string());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->store, KeyStore::key_file);
  const fs::path file = key_file_path(dir_.string());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(read_text(file), first->base64 + "\n");
  EXPECT_EQ(decoded_size(first->base64), 32u);
  // The key file must be readable by its owner only (0600), and its folder open to its owner only
  // (0700).
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no temporary file is left";

  auto again = token_key(dir_.string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->base64, first->base64);
  EXPECT_EQ(again->store, KeyStore::key_file);

  EXPECT_FALSE(fs::exists(marker_path(dir_.string())));

  // A file that does not hold a key is reported as damaged instead of being replaced by a new key.
  std::ofstream(file) << "not a key\n";
  auto damaged = token_key(dir_.string());
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("damaged"), std::string::npos) << damaged.error();
}

TEST_F(TokenKeyTest, AKeyKeptInAServiceThatIsAwayGetsNoSecondKey) {
  // A marker holding only a public half, with no service to reach, must never lead to a fresh key.
  // In both runs the key stays empty, sealing uses the marker's half, and no key file appears.
  fs::create_directories(dir_);
  const std::string half = *sealing_public_key(kOldKey);
  std::ofstream(marker_path(dir_.string())) << half << "\n";
  for (int run = 0; run < 2; ++run) {
    auto key = token_key(dir_.string());
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->store, KeyStore::secret_service);
    EXPECT_TRUE(key->base64.empty());
    EXPECT_EQ(key->sealing_key, half);
    EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));
  }
}

TEST(Sealing, OnlyTheKeyOpensWhatWasSealedToItsPublicHalf) {
  const std::string half = *sealing_public_key(kOldKey);
  // The public half is 32 bytes once decoded, and the same key always gives the same half.
  EXPECT_EQ(decoded_size(half), 32u);
  EXPECT_EQ(*sealing_public_key(kOldKey), half) << "the same key gives the same half";
  EXPECT_NE(*sealing_public_key(kOtherKey), half);

  auto sealed = seal_for_key(half, "secret_sealed_for_later");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  // rfind at position 0 tests that the sealed text begins with the prefix.
  EXPECT_EQ(sealed->rfind(tovelin_lib::secrets::kSealedForKeyPrefix, 0), 0u);
  EXPECT_EQ(sealed->find("secret_sealed"), std::string::npos);
  // Two seals of the same text differ, yet each opens to that same text.
  EXPECT_NE(*seal_for_key(half, "secret_sealed_for_later"), *sealed) << "fresh every time";
  EXPECT_EQ(*open_sealed(kOldKey, *sealed), "secret_sealed_for_later");
  EXPECT_EQ(*open_sealed(kOldKey, *seal_for_key(half, "")), "");

  std::string tampered = *sealed;
  // Swaps the character six places from the end between 'A' and 'B', so the text always differs
  // from the sealed one in exactly that place.
  tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
  const std::string prefix = tovelin_lib::secrets::kSealedForKeyPrefix;
  // Every pair must fail to open: the wrong key, the tampered text, the right prefix over four
  // characters, the same payload under a v2 prefix, and the real sealed text with the last key,
  // which seal_for_key also refuses below.
  const std::pair<std::string, std::string> refused[] = {
      {kOtherKey, *sealed},
      {kOldKey, tampered},
      {kOldKey, prefix + "AAAA"},
      {kOldKey, "tovelin-protected:v2:" + sealed->substr(prefix.size())},
      {"c2hvcnQ=", *sealed},
  };
  for (const auto& [key, text] : refused) {
    EXPECT_FALSE(open_sealed(key, text).ok()) << key << " " << text;
  }
  EXPECT_FALSE(seal_for_key("c2hvcnQ=", "x").ok());
}

}  // namespace
