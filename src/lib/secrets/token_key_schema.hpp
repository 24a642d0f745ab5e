// Where the token key is filed in the desktop's secret store. Keys stored by earlier runs are
// found again only under this schema and attribute, so they never change.
#pragma once

#include <libsecret/secret.h>

namespace tovelin_lib::secrets {

const SecretSchema* token_key_schema();
// Keys of key files folded into the service, one item each, told apart by a fingerprint.
const SecretSchema* folded_key_schema();

inline constexpr const char* kTokenKeyAttribute = "purpose";
inline constexpr const char* kTokenKeyPurpose = "notion-token";
inline constexpr const char* kFingerprintAttribute = "fingerprint";

}  // namespace tovelin_lib::secrets
