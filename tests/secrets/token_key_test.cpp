// The token key against a real GNOME Keyring in a private D-Bus session (SecretService.*, run
// by tests/secrets/with-keyring under dbus-run-session) and with no session bus at all
// (KeyFile.*).
#include "lib/secrets/token_key.hpp"
#include "lib/secrets/token_key_schema.hpp"
#include "support/glib_handles.hpp"
#include "support/scratch_folder.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tovelin_lib::secrets::key_file_path;
using tovelin_lib::secrets::KeyStore;
using tovelin_lib::secrets::kTokenKeyAttribute;
using tovelin_lib::secrets::kTokenKeyPurpose;
using tovelin_lib::secrets::token_key;
using tovelin_lib::secrets::token_key_schema;

using tovelin::testing::read_text;

std::size_t decoded_size(const std::string& base64) {
  gsize length = 0;
  tovelin::Handle<guchar*, g_free> decoded(g_base64_decode(base64.c_str(), &length));
  return length;
}

class TokenKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  tovelin::testing::ScratchFolder scratch_{"keys"};
  const fs::path dir_ = scratch_.path() / "com.tovelin.app";
};

class SecretService : public TokenKeyTest {
 protected:
  void SetUp() override {
    TokenKeyTest::SetUp();
    secret_password_clear_sync(token_key_schema(), nullptr, nullptr, kTokenKeyAttribute,
                               kTokenKeyPurpose, nullptr);
  }
};

TEST_F(SecretService, TheKeyIsMadeOnceAndKeptInTheKeyringNotOnDisk) {
  auto first = token_key(dir_.string());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->store, KeyStore::secret_service);
  EXPECT_EQ(decoded_size(first->base64), 32u);
  EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));

  gchar* kept = secret_password_lookup_sync(token_key_schema(), nullptr, nullptr,
                                            kTokenKeyAttribute, kTokenKeyPurpose, nullptr);
  ASSERT_NE(kept, nullptr) << "the keyring holds the key";
  EXPECT_EQ(std::string(kept), first->base64);
  secret_password_free(kept);
  EXPECT_STREQ(token_key_schema()->name, "com.tovelin.app.TokenKey")
      << "keys kept by earlier runs are filed under this name";

  auto again = token_key(dir_.string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->base64, first->base64);
}

TEST_F(SecretService, AKeyFileFromBeforeMovesIntoTheKeyring) {
  const std::string old_key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  fs::create_directories(dir_);
  std::ofstream(key_file_path(dir_.string())) << old_key << "\n";
  auto moved = token_key(dir_.string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->store, KeyStore::secret_service);
  EXPECT_EQ(moved->base64, old_key) << "what the old key sealed stays readable";
  EXPECT_FALSE(fs::exists(key_file_path(dir_.string())));
  EXPECT_EQ(token_key(dir_.string())->base64, old_key);
}

TEST_F(TokenKeyTest, WithoutASecretServiceTheKeyFileIsTheUsersAlone) {
  auto first = token_key(dir_.string());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->store, KeyStore::key_file);
  const fs::path file = key_file_path(dir_.string());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(read_text(file), first->base64 + "\n");
  EXPECT_EQ(decoded_size(first->base64), 32u);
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

  std::ofstream(file) << "not a key\n";
  auto damaged = token_key(dir_.string());
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("damaged"), std::string::npos) << damaged.error();
}

}  // namespace
