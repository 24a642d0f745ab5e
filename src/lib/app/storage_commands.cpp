// What became of the stored settings in this run, for the settings panel: kept only until the
// program quits (a full or read-only disk, a copy beside another), or damaged.
#include <string>
#include <vector>

#include "lib/core/commands.hpp"
#include "lib/secrets/token_key.hpp"
#include "platform/page_storage.hpp"

namespace tovelin_lib::commands {

namespace {

constexpr const char* kKeyFile = "token-key";

std::vector<std::string> damaged_pieces(const std::string& folder) {
  std::vector<std::string> pieces = tovelin::platform::damaged_storage(folder);
  if (secrets::key_file_damaged(folder)) pieces.emplace_back(kKeyFile);
  return pieces;
}

}  // namespace

// {sessionOnly: whether changes last only until the program quits, notice: why (the text said
// on standard error) or null, damaged: [pieces of the data folder that are not as they must be],
// folder: the data folder}.
CommandResult get_storage_state(AppHandle&, const CommandArgs&) {
  const std::string folder = secrets::data_directory();
  const auto* storage = tovelin::platform::claimed_page_storage();
  nlohmann::ordered_json answer;
  answer["sessionOnly"] = storage != nullptr && storage->session_only();
  answer["notice"] = storage != nullptr && !storage->notice().empty()
                         ? nlohmann::ordered_json(storage->notice())
                         : nlohmann::ordered_json();
  answer["damaged"] = damaged_pieces(folder);
  answer["folder"] = folder;
  return answer;
}

// Moves the damaged pieces into a folder of their own inside the data folder, kept as they
// were -> {copy: that folder, restart: whether the page storage starts afresh only at the
// next start}. A new token key is made at the next request for one.
CommandResult start_storage_afresh(AppHandle&, const CommandArgs&) {
  const std::string folder = secrets::data_directory();
  const std::vector<std::string> pieces = damaged_pieces(folder);
  if (pieces.empty()) return tovelin::make_error("the stored settings are not damaged");
  auto copy = tovelin::platform::set_aside(folder, pieces);
  if (!copy) return std::move(copy).take_error();
  nlohmann::ordered_json answer;
  answer["copy"] = *copy;
  answer["restart"] = pieces.size() > 1 || pieces.front() != kKeyFile;
  return answer;
}

}  // namespace tovelin_lib::commands
