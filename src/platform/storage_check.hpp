// Folders written from the start on: a full or read-only file system must not stop the start.
// What cannot be stored is said once on standard error and the program goes on without it.
#pragma once

#include <cstddef>
#include <string>

#include "support/result.hpp"

namespace tovelin::platform {

// Whether `folder` (made when missing) can take `bytes` more right now: a file of that size is
// reserved in it and removed again. The error names the folder and the system's reason.
Result<void> can_store(const std::string& folder, std::size_t bytes);

// Where Mesa keeps its shader cache in this environment; empty when the cache is switched off.
std::string shader_cache_folder();

// Switches Mesa's shader cache off for this process and the web processes it starts when the
// cache's folder cannot take it. Call before any other thread runs (it sets the environment).
void do_without_unstorable_shader_cache();

// Whether page storage (the settings) can be written to its folder; when not, says on standard
// error that the settings are kept for this session only.
bool settings_can_be_stored(const std::string& data_directory);

}  // namespace tovelin::platform
