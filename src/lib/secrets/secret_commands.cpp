#include "lib/app/commands.hpp"
#include "lib/secrets/token_key.hpp"

namespace tovelin_lib::commands {

// {key: base64 of the 32-byte key, store: "secret-service" or "key-file"}. The pages import
// the key as a non-extractable key and never store it; "key-file" tells the settings that
// no secret service answered.
CommandResult get_token_key(AppHandle&, const CommandArgs&) {
  auto key = secrets::token_key(secrets::data_directory());
  if (!key) return std::move(key).take_error();
  nlohmann::ordered_json answer;
  answer["key"] = key->base64;
  answer["store"] = secrets::key_store_name(key->store);
  return answer;
}

}  // namespace tovelin_lib::commands
