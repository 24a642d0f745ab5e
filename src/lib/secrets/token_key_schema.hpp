// Where the token key is filed in the desktop's secret store. Keys stored by earlier runs are
// found again only under this schema and attribute, so they never change.
#pragma once

#include <libsecret/secret.h>

namespace tovelin_lib::secrets {

const SecretSchema* token_key_schema();

inline constexpr const char* kTokenKeyAttribute = "purpose";
inline constexpr const char* kTokenKeyPurpose = "notion-token";

}  // namespace tovelin_lib::secrets
