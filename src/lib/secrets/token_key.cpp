#include "lib/secrets/token_key.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsecret/secret.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/context/context.hpp"
#include "lib/secrets/private_files.hpp"
#include "lib/secrets/token_key_schema.hpp"
#include "lib/secrets/token_seal.hpp"
#include "platform/app.hpp"
#include "support/glib_handles.hpp"

namespace tovelin_lib::secrets {

namespace {

// A schema that finds its items by one text attribute.
SecretSchema schema_by(const char* name, const char* attribute) {
  return {name,
          SECRET_SCHEMA_NONE,
          {{attribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

}  // namespace

const SecretSchema* token_key_schema() {
  static const SecretSchema kSchema = schema_by("com.tovelin.app.TokenKey", kTokenKeyAttribute);
  return &kSchema;
}

const SecretSchema* folded_key_schema() {
  static const SecretSchema kSchema =
      schema_by("com.tovelin.app.FoldedTokenKey", kFingerprintAttribute);
  return &kSchema;
}

namespace {

using tovelin::make_error;
using tovelin::Result;

constexpr const char* kLabel = "Tovelin: key of the stored Notion token";
constexpr const char* kFoldedLabel = "Tovelin: earlier key of the stored Notion token";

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

void unref_items(GList* list) {
  g_list_free_full(list, g_object_unref);
}
using ItemList = tovelin::Handle<GList*, unref_items>;
using Attributes = tovelin::Handle<GHashTable*, g_hash_table_unref>;
using Value = tovelin::Handle<SecretValue*, secret_value_unref>;

// What the service holds under one schema: the secrets it gave out, and whether an item stayed
// locked (its unlock prompt dismissed or failed).
struct Found {
  std::vector<std::string> secrets;
  bool locked = false;
};

Result<Found> search(SecretService* service, const SecretSchema* schema, GHashTable* attributes,
                     bool prompt) {
  tovelin::ErrorPtr error;
  // SECRET_SEARCH_ALL lists locked items too, so a locked key is never taken for no key.
  const int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS |
                    (prompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE);
  ItemList items(secret_service_search_sync(
      service, schema, attributes, static_cast<SecretSearchFlags>(flags), nullptr, error.out()));
  if (error) return make_error(tovelin::message_of(error, "unknown error"));
  Found found;
  for (GList* at = items.get(); at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    Value value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
    if (!value) {
      found.locked = true;
      continue;
    }
    gsize length = 0;
    const gchar* text = secret_value_get(value.get(), &length);
    found.secrets.emplace_back(text, length);
  }
  return found;
}

struct Lookup {
  enum class State { key, none, locked, unreachable } state = State::unreachable;
  std::string key;
  std::vector<std::string> folded;
};

// The keyring's unlock prompt is shown once a run: every page asks for the key again while it
// has none, and a prompt the user dismissed must not come back for each of them.
std::atomic<bool> unlock_declined{false};

Lookup service_lookup() {
  Lookup out;
  const bool prompt = !unlock_declined.load();
  tovelin::ErrorPtr error;
  tovelin::GObjectPtr<SecretService> service = tovelin::GObjectPtr<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) return out;
  Attributes attributes(
      secret_attributes_build(token_key_schema(), kTokenKeyAttribute, kTokenKeyPurpose, nullptr));
  auto main = search(service.get(), token_key_schema(), attributes.get(), prompt);
  if (!main) return out;
  if (prompt && main->locked) unlock_declined = true;
  Attributes none(secret_attributes_build(folded_key_schema(), nullptr));
  auto folded = search(service.get(), folded_key_schema(), none.get(), prompt && !main->locked);
  if (folded) {
    for (auto& key : folded->secrets) {
      if (valid_key(key)) out.folded.push_back(std::move(key));
    }
  }
  for (auto& key : main->secrets) {
    if (valid_key(key)) {
      out.key = std::move(key);
      out.state = Lookup::State::key;
      return out;
    }
  }
  out.state = main->locked ? Lookup::State::locked : Lookup::State::none;
  return out;
}

Result<void> service_store(const SecretSchema* schema, const char* label, const std::string& key,
                           const char* attribute, const std::string& value) {
  tovelin::ErrorPtr error;
  if (!secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, label, key.c_str(), nullptr,
                                  error.out(), attribute, value.c_str(), nullptr)) {
    return make_error(tovelin::message_of(error, "unknown error"));
  }
  return {};
}

std::string fingerprint(const std::string& key) {
  return tovelin::take_text(g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1))
      .substr(0, 32);
}

Result<std::optional<std::string>> read_small_file(const std::string& path, const char* what) {
  tovelin::GCharPtr text;
  gsize length = 0;
  tovelin::ErrorPtr error;
  if (!g_file_get_contents(path.c_str(), text.out(), &length, error.out())) {
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      return std::optional<std::string>{};
    }
    return make_error(std::string(what) +
                      " cannot be read: " + tovelin::message_of(error, "unknown error"));
  }
  std::string content(text.get(), length);
  while (!content.empty() && (content.back() == '\n' || content.back() == ' ')) {
    content.pop_back();
  }
  return std::optional<std::string>(std::move(content));
}

Result<std::optional<std::string>> read_key_file(const std::string& path) {
  auto key = read_small_file(path, "the token key file");
  if (!key || !*key) return key;
  if (!valid_key(**key)) return make_error("the token key file " + path + " is damaged");
  return key;
}

// The marker that the key lives in the secret service, holding the public half to seal to
// while the service cannot be reached. Nothing secret stands in it.
Result<void> write_marker(const std::string& folder, const std::string& half,
                          const std::optional<std::string>& present) {
  if (present && *present == half) return {};
  return write_private_file(marker_path(folder), half + "\n");
}

// Serialises key work across the program's copies on one data folder (a lock on the folder
// itself, so no lock file is left) and across the threads of this one.
class KeyLock {
 public:
  explicit KeyLock(const std::string& folder) : guard_(mutex()) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~KeyLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

Result<TokenKey> key_file_key(const std::string& folder,
                              const std::optional<std::string>& in_file) {
  g_remove(marker_path(folder).c_str());
  if (in_file) return TokenKey{*in_file, KeyStore::key_file, {}, {}};
  std::string key = new_key();
  if (key.empty()) return make_error("no random bytes for the token key");
  if (auto written = write_private_file(key_file_path(folder), key + "\n"); !written) {
    return std::move(written).take_error();
  }
  return TokenKey{std::move(key), KeyStore::key_file, {}, {}};
}

// The key the service holds: a key file beside it (left by a run without the service) is folded
// in, so what it sealed can still be opened and sealed again under this key.
TokenKey service_key(const std::string& folder, Lookup found,
                     const std::optional<std::string>& in_file,
                     const std::optional<std::string>& marker) {
  const std::string file = key_file_path(folder);
  if (in_file && *in_file != found.key) {
    const bool known =
        std::find(found.folded.begin(), found.folded.end(), *in_file) != found.folded.end();
    if (known || service_store(folded_key_schema(), kFoldedLabel, *in_file, kFingerprintAttribute,
                               fingerprint(*in_file))) {
      g_remove(file.c_str());
    }
    if (!known) found.folded.push_back(*in_file);
  } else if (in_file) {
    g_remove(file.c_str());
  }
  auto half = sealing_public_key(found.key);
  if (half) (void)write_marker(folder, *half, marker);
  return TokenKey{std::move(found.key), KeyStore::secret_service, std::move(found.folded),
                  half ? *half : std::string()};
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

std::string marker_path(const std::string& data_folder) {
  return data_folder + "/token-key-in-secret-service";
}

bool key_file_damaged(const std::string& data_folder) {
  auto key = read_key_file(key_file_path(data_folder));
  return !key && key.error().find("is damaged") != std::string::npos;
}

Result<TokenKey> token_key(const std::string& data_folder, bool ask_unlock) {
  KeyLock lock(data_folder);
  if (ask_unlock) unlock_declined = false;
  auto in_file = read_key_file(key_file_path(data_folder));
  if (!in_file) return std::move(in_file).take_error();
  auto marker = read_small_file(marker_path(data_folder), "the token key marker");
  if (!marker) return std::move(marker).take_error();

  Lookup found = service_lookup();
  switch (found.state) {
    case Lookup::State::key:
      return service_key(data_folder, std::move(found), *in_file, *marker);
    case Lookup::State::none: {
      // The service answers and holds no key: bring the file's key over, or make one.
      std::string key = *in_file ? **in_file : new_key();
      if (key.empty()) return make_error("no random bytes for the token key");
      if (service_store(token_key_schema(), kLabel, key, kTokenKeyAttribute, kTokenKeyPurpose)) {
        found.key = std::move(key);
        return service_key(data_folder, std::move(found), *in_file, *marker);
      }
      return key_file_key(data_folder, *in_file);
    }
    case Lookup::State::locked:
    case Lookup::State::unreachable:
      break;
  }
  // A key the service keeps but cannot give out now (locked, or the service away) is never
  // replaced: the token waits for it, sealed to its public half.
  if (found.state == Lookup::State::locked || *marker) {
    TokenKey waiting{{}, KeyStore::secret_service, {}, *marker ? **marker : std::string()};
    if (*in_file) waiting.folded.push_back(**in_file);
    return waiting;
  }
  return key_file_key(data_folder, *in_file);
}

}  // namespace tovelin_lib::secrets
