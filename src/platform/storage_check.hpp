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

// Stores a file's holes so that writes through a mapping of it never need more room; nothing
// for a missing file.
Result<void> allocate_in_full(const std::string& path);

// Switches Mesa's shader cache off for this process and the web processes it starts when the
// cache's folder cannot take it, and stores the cache's index in full when it can (a full disk
// later must not kill the web process). Call after the GL renderer was asked for (that opens
// the cache) and before any other thread runs (it sets the environment).
void do_without_unstorable_shader_cache();

// The room page storage needs to grow by a few small records.
inline constexpr std::size_t kSettingsRoom = 64 * 1024;

}  // namespace tovelin::platform
