// The key that seals the Notion token in page storage. It never lives in the web engine's
// storage: it is kept in the desktop's secret store (the Secret Service of GNOME Keyring or
// KWallet, through libsecret), or, where no secret service has ever answered, in a key file
// readable by the user alone, in the program's data folder beside (not inside) the engine's
// storage.
#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovelin_lib::secrets {

inline constexpr std::size_t kTokenKeyBytes = 32;

enum class KeyStore { secret_service, key_file };

struct TokenKey {
  // kTokenKeyBytes random bytes; empty while the service that keeps the key cannot give it
  // out (away, or locked with its prompt dismissed).
  std::string base64;
  KeyStore store;
  // Keys of key files that runs without the service left: what they sealed still opens with
  // them, and is sealed again under `base64`.
  std::vector<std::string> folded;
  // The public half to seal to (base64), known once the key has been in the service.
  std::string sealing_key;
};

// "secret-service" or "key-file".
std::string key_store_name(KeyStore store);

// The program's data folder, the one page storage lives in: $XDG_DATA_HOME/com.tovelin.app.
std::string data_directory();
// The fallback key file inside `data_folder`.
std::string key_file_path(const std::string& data_folder);
// The marker that the key lives in the secret service, inside `data_folder`.
std::string marker_path(const std::string& data_folder);

// Whether the key file in `data_folder` is there and holds no key (no key can be had, and so no
// token saved, until it goes).
bool key_file_damaged(const std::string& data_folder);

// The one key, created on first use. Once a key lives in the service no other is made: a run
// that cannot reach it gets no key (only the public half to seal to), and a key file left from
// a time without the service is folded into the service once one answers. Copies of the
// program on one data folder take turns. Blocks (D-Bus). A locked keyring shows its unlock
// prompt once a run; once that is dismissed, later calls get no key without a prompt, unless
// `ask_unlock` (the user asked for it) shows it again.
tovelin::Result<TokenKey> token_key(const std::string& data_folder, bool ask_unlock = false);

}  // namespace tovelin_lib::secrets
