#include "lib/secrets/token_key.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "lib/context/context.hpp"
#include "lib/secrets/private_files.hpp"
#include "lib/secrets/token_key_schema.hpp"
#include "platform/app.hpp"
#include "support/glib_handles.hpp"

namespace tovelin_lib::secrets {

const SecretSchema* token_key_schema() {
  static const SecretSchema kSchema = {"com.tovelin.app.TokenKey",
                                       SECRET_SCHEMA_NONE,
                                       {{kTokenKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

namespace {

using tovelin::make_error;
using tovelin::Result;

constexpr const char* kLabel = "Tovelin: key of the stored Notion token";

bool valid_key(const std::string& text) {
  gsize length = 0;
  tovelin::Handle<guchar*, g_free> bytes(g_base64_decode(text.c_str(), &length));
  return length == kTokenKeyBytes;
}

std::string new_key() {
  guchar bytes[kTokenKeyBytes];
  // GLib's random source is not for keys; the kernel's is.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  std::size_t got = 0;
  while (fd >= 0 && got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (got != sizeof bytes) return {};
  std::string out = tovelin::take_text(g_base64_encode(bytes, sizeof bytes));
  std::memset(bytes, 0, sizeof bytes);
  return out;
}

// Looks the key up: the key, nothing when the service has none, or the service's failure.
Result<std::optional<std::string>> service_lookup() {
  tovelin::ErrorPtr error;
  // secret_password_free wipes the text before it lets it go.
  tovelin::Handle<gchar*, secret_password_free> found(secret_password_lookup_sync(
      token_key_schema(), nullptr, error.out(), kTokenKeyAttribute, kTokenKeyPurpose, nullptr));
  if (error) return make_error(tovelin::message_of(error, "unknown error"));
  if (!found) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(found.get()));
}

Result<void> service_store(const std::string& key) {
  tovelin::ErrorPtr error;
  if (!secret_password_store_sync(token_key_schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                  key.c_str(), nullptr, error.out(), kTokenKeyAttribute,
                                  kTokenKeyPurpose, nullptr)) {
    return make_error(tovelin::message_of(error, "unknown error"));
  }
  return {};
}

Result<std::optional<std::string>> read_key_file(const std::string& path) {
  tovelin::GCharPtr text;
  gsize length = 0;
  tovelin::ErrorPtr error;
  if (!g_file_get_contents(path.c_str(), text.out(), &length, error.out())) {
    const bool missing = g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT);
    std::string message = tovelin::message_of(error, "unknown error");
    if (missing) return std::optional<std::string>{};
    return make_error("the token key file cannot be read: " + message);
  }
  std::string key(text.get(), length);
  while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
  if (!valid_key(key)) return make_error("the token key file " + path + " is damaged");
  return std::optional<std::string>(std::move(key));
}

std::mutex& key_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string key_store_name(KeyStore store) {
  return store == KeyStore::secret_service ? "secret-service" : "key-file";
}

std::string data_directory() {
  return tovelin::platform::default_data_directory(kIdentifier);
}

std::string key_file_path(const std::string& data_folder) {
  return data_folder + "/token-key";
}

Result<TokenKey> token_key(const std::string& data_folder) {
  // Two pages asking at once must not make two keys.
  std::lock_guard lock(key_mutex());
  const std::string file = key_file_path(data_folder);
  auto in_file = read_key_file(file);
  if (!in_file) return std::move(in_file).take_error();

  auto in_service = service_lookup();
  if (in_service) {
    if (*in_service && valid_key(**in_service)) {
      return TokenKey{std::move(**in_service), KeyStore::secret_service};
    }
    // The service answers but holds no key: bring the file's key over, or make one.
    std::string key = *in_file ? **in_file : new_key();
    if (key.empty()) return make_error("no random bytes for the token key");
    if (service_store(key)) {
      if (*in_file) g_remove(file.c_str());
      return TokenKey{std::move(key), KeyStore::secret_service};
    }
    if (*in_file) return TokenKey{std::move(**in_file), KeyStore::key_file};
    if (auto written = write_private_file(file, key + "\n"); !written) {
      return std::move(written).take_error();
    }
    return TokenKey{std::move(key), KeyStore::key_file};
  }
  // No secret service answers: the key file.
  if (*in_file) return TokenKey{std::move(**in_file), KeyStore::key_file};
  std::string key = new_key();
  if (key.empty()) return make_error("no random bytes for the token key");
  if (auto written = write_private_file(file, key + "\n"); !written) {
    return std::move(written).take_error();
  }
  return TokenKey{std::move(key), KeyStore::key_file};
}

}  // namespace tovelin_lib::secrets
