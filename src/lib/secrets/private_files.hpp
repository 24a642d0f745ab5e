// The program's data folder is the user's alone: folders 0700, files 0600.
#pragma once

#include <string>

#include "support/result.hpp"

namespace tovelin_lib::secrets {

// Creates `folder` when missing and takes group and other access away from it and from
// everything under it (what older versions or the web engine wrote with the usual modes).
// Symbolic links are left alone and not followed.
tovelin::Result<void> make_private(const std::string& folder);

// Writes `text` to `path` through a temporary file of mode 0600 and a rename, so a reader
// never sees half a file and nobody else ever sees any of it.
tovelin::Result<void> write_private_file(const std::string& path, const std::string& text);

}  // namespace tovelin_lib::secrets
