#include "lib/core/commands.hpp"
#include "lib/secrets/token_key.hpp"
#include "lib/secrets/token_seal.hpp"

namespace tovelin_lib::commands {

// {key: base64 of the 32-byte key or null, store: "secret-service" or "key-file", folded: [keys
// that sealed earlier tokens], sealable: whether seal_notion_token can seal now}. The pages
// import the keys as non-extractable keys and never store them; "key-file" tells the settings
// that no secret service answered; a null key with "secret-service" that the service keeping
// the key cannot be reached now. {unlock: true} shows a locked keyring's unlock prompt again
// after it was dismissed once this run (the user asked for it).
CommandResult get_token_key(AppHandle&, const CommandArgs& args) {
  const nlohmann::json* unlock = args.find("unlock");
  if (unlock != nullptr && !unlock->is_boolean()) return args.invalid("unlock", "a boolean");
  auto key =
      secrets::token_key(secrets::data_directory(), unlock != nullptr && unlock->get<bool>());
  if (!key) return std::move(key).take_error();
  nlohmann::ordered_json answer;
  answer["key"] =
      key->base64.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(key->base64);
  answer["store"] = secrets::key_store_name(key->store);
  answer["folded"] = key->folded;
  answer["sealable"] = !key->sealing_key.empty();
  return answer;
}

// {token} -> the token sealed to the public half of the service's key, for a run that cannot
// reach the key itself.
CommandResult seal_notion_token(AppHandle&, const SealTokenArgs& args) {
  auto key = secrets::token_key(secrets::data_directory());
  if (!key) return std::move(key).take_error();
  if (key->sealing_key.empty()) return tovelin::make_error("the token key cannot be reached");
  auto sealed = secrets::seal_for_key(key->sealing_key, args.token);
  if (!sealed) return std::move(sealed).take_error();
  return nlohmann::ordered_json(*sealed);
}

// {sealed} -> the clear token from what seal_notion_token made, once the key can be reached.
CommandResult open_notion_token(AppHandle&, const OpenTokenArgs& args) {
  auto key = secrets::token_key(secrets::data_directory());
  if (!key) return std::move(key).take_error();
  if (key->base64.empty()) return tovelin::make_error("the token key cannot be reached");
  auto clear = secrets::open_sealed(key->base64, args.sealed);
  if (!clear) return std::move(clear).take_error();
  return nlohmann::ordered_json(*clear);
}

}  // namespace tovelin_lib::commands
