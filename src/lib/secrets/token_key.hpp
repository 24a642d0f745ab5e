// The key that seals the Notion token in page storage. It never lives in the web engine's
// storage: it is kept in the desktop's secret store (the Secret Service of GNOME Keyring or
// KWallet, through libsecret), or, where no secret service answers, in a key file readable by
// the user alone, in the program's data folder beside (not inside) the engine's storage.
#pragma once

#include <string>

#include "support/result.hpp"

namespace tovelin_lib::secrets {

inline constexpr std::size_t kTokenKeyBytes = 32;

enum class KeyStore { secret_service, key_file };

struct TokenKey {
  std::string base64;  // kTokenKeyBytes random bytes
  KeyStore store;
};

// "secret-service" or "key-file".
std::string key_store_name(KeyStore store);

// The program's data folder, the one page storage lives in: $XDG_DATA_HOME/com.tovelin.app.
std::string data_directory();
// The fallback key file inside `data_folder`.
std::string key_file_path(const std::string& data_folder);

// The key, created on first use. A key file left from a time without a secret service moves
// into the secret store once one answers, so there is only ever one key. Blocks (D-Bus).
tovelin::Result<TokenKey> token_key(const std::string& data_folder);

}  // namespace tovelin_lib::secrets
