/*
 * Turns the 32-byte token key into an X25519 pair through HKDF and seals text to that pair's
 * public half. Each seal makes a fresh ephemeral pair, agrees an X25519 secret with the recipient,
 * runs it through HKDF to an AES-256-GCM key, and encrypts under a fixed additional-data binding.
 * sealing_public_key yields the public half that seal_for_key needs, so sealing works without the
 * private key. open_sealed repeats the derivation from the private side with the token key itself.
 * A sealed text is kSealedForKeyPrefix followed by base64 of the ephemeral public half, the IV,
 * the ciphertext and the tag, and every derived secret buffer is wiped when it goes.
 */
#include "lib/secrets/token_seal.hpp"

#include <glib.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/glib_handles.hpp"
#include "support/handle.hpp"

namespace tovelin_lib::secrets {

namespace {

using tovelin::make_error;
using tovelin::Result;

using PKey = tovelin::Handle<EVP_PKEY*, EVP_PKEY_free>;
using PKeyContext = tovelin::Handle<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;
using CipherContext = tovelin::Handle<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free>;
using Kdf = tovelin::Handle<EVP_KDF*, EVP_KDF_free>;
using KdfContext = tovelin::Handle<EVP_KDF_CTX*, EVP_KDF_CTX_free>;

// The size of an X25519 half, of the raw token key and of the AES-256 key.
constexpr std::size_t kSide = 32;
// The 12-byte GCM nonce, drawn fresh for each seal.
constexpr std::size_t kIv = 12;
// The GCM tag length, written after the ciphertext and checked on opening.
constexpr std::size_t kTag = 16;
// The same binding as the page's own seal: the text belongs to this field only.
constexpr std::string_view kAdditionalData = "tovelin_settings.notionToken";
// The two HKDF info labels keep the pair derivation and the sealing key derivation apart. Changing
// either label leaves every earlier sealed token unopenable.
constexpr std::string_view kPairInfo = "tovelin token key: sealing pair";
constexpr std::string_view kSealInfo = "tovelin token key: sealed token";

// Bytes that are wiped when they go.
class Secret {
 public:
  // The vector starts zero-filled at the requested size and never grows.
  explicit Secret(std::size_t size) : bytes_(size) {}
  // OPENSSL_cleanse is used because a plain memset before freeing may be optimised away.
  ~Secret() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  // Copies are forbidden so that no unwiped duplicate of the bytes can exist.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

Result<std::vector<unsigned char>> decode(const std::string& base64, const char* what) {
  gsize length = 0;
  tovelin::Handle<guchar*, g_free> bytes(g_base64_decode(base64.c_str(), &length));
  if (!bytes && length != 0) return make_error(std::string(what) + " is not base64");
  std::vector<unsigned char> out(bytes.get(), bytes.get() + length);
  // Only GLib's buffer is wiped here. The returned vector is the caller's to wipe, as private_half
  // does with the raw key.
  if (length != 0) OPENSSL_cleanse(bytes.get(), length);
  return out;
}

std::string encode(const unsigned char* bytes, std::size_t size) {
  return tovelin::take_text(g_base64_encode(bytes, size));
}

// Fills all of out.size() bytes by HKDF with SHA-256 over `key`. The salt and info are copied
// because OSSL_PARAM takes non-const pointers.
bool hkdf(const unsigned char* key, std::size_t key_size, const std::vector<unsigned char>& salt,
          std::string_view info, Secret& out) {
  Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return false;
  KdfContext context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return false;
  // Kept in a mutable array for the char* parameter. A length of 0 lets OpenSSL measure the string
  // itself.
  char digest[] = "SHA256";
  std::vector<unsigned char> salt_copy = salt;
  std::vector<char> info_copy(info.begin(), info.end());
  std::vector<OSSL_PARAM> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key),
                                        key_size),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_copy.data(), info_copy.size())};
  // No salt stands for HKDF's zero salt; an empty one is refused.
  if (!salt_copy.empty()) {
    params.push_back(
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_copy.data(), salt_copy.size()));
  }
  // The end entry terminates the parameter list that EVP_KDF_derive walks.
  params.push_back(OSSL_PARAM_construct_end());
  return EVP_KDF_derive(context.get(), out.data(), out.size(), params.data()) == 1;
}

// The X25519 private half that the token key stands for.
Result<PKey> private_half(const std::string& key_base64) {
  // The same token key always gives the same pair: the key goes through HKDF with no salt and
  // kPairInfo into a 32-byte scalar that becomes the X25519 private half. This is why the public
  // half written earlier still matches the key later.
  auto raw = decode(key_base64, "the token key");
  if (!raw) return std::move(raw).take_error();
  if (raw->size() != kSide) return make_error("the token key has the wrong size");
  Secret scalar(kSide);
  const bool derived = hkdf(raw->data(), raw->size(), {}, kPairInfo, scalar);
  // The raw key copy is wiped as soon as the scalar has been derived, whether derivation succeeded
  // or not.
  OPENSSL_cleanse(raw->data(), raw->size());
  if (!derived) return make_error("the sealing pair cannot be derived");
  PKey pair(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
  if (!pair) return make_error("the sealing pair cannot be made");
  return pair;
}

// Returns the raw 32-byte public half, and rejects any other reported size.
Result<std::array<unsigned char, kSide>> public_of(const PKey& pair) {
  std::array<unsigned char, kSide> out{};
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(pair.get(), out.data(), &size) != 1 || size != kSide) {
    return make_error("the sealing pair has no public half");
  }
  return out;
}

// The AES key both sides come to: HKDF over the X25519 secret, bound to both public halves.
bool shared_key(const PKey& own, const unsigned char* peer_public,
                const std::array<unsigned char, kSide>& ephemeral_public,
                const std::array<unsigned char, kSide>& recipient_public, Secret& out) {
  // When sealing, `own` is the ephemeral pair and `peer_public` the recipient's half; when
  // opening, `own` is the recipient's pair and `peer_public` the ephemeral half. Both sides pass
  // the same two halves in the same order for the salt, so both reach the same AES key.
  PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public, kSide));
  PKeyContext context(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (!peer || !context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1) {
    return false;
  }
  Secret agreed(kSide);
  std::size_t size = agreed.size();
  if (EVP_PKEY_derive(context.get(), agreed.data(), &size) != 1 || size != kSide) return false;
  // The salt is the 64-byte concatenation of the ephemeral public half followed by the recipient
  // public half.
  std::vector<unsigned char> salt(ephemeral_public.begin(), ephemeral_public.end());
  salt.insert(salt.end(), recipient_public.begin(), recipient_public.end());
  return hkdf(agreed.data(), agreed.size(), salt, kSealInfo, out);
}

}  // namespace

// Derives the pair and encodes only its public half, so the result can be stored in the clear and
// handed to seal_for_key.
Result<std::string> sealing_public_key(const std::string& key_base64) {
  auto pair = private_half(key_base64);
  if (!pair) return std::move(pair).take_error();
  auto half = public_of(*pair);
  if (!half) return std::move(half).take_error();
  return encode(half->data(), half->size());
}

Result<std::string> seal_for_key(const std::string& public_base64, const std::string& clear) {
  auto recipient = decode(public_base64, "the sealing key");
  if (!recipient) return std::move(recipient).take_error();
  if (recipient->size() != kSide) return make_error("the sealing key has the wrong size");
  std::array<unsigned char, kSide> recipient_public{};
  std::memcpy(recipient_public.data(), recipient->data(), kSide);

  // A new ephemeral pair for every seal, so two seals of the same text never produce the same
  // output.
  PKey ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  if (!ephemeral) return make_error("no ephemeral key for sealing");
  auto ephemeral_public = public_of(ephemeral);
  if (!ephemeral_public) return std::move(ephemeral_public).take_error();
  Secret key(kSide);
  if (!shared_key(ephemeral, recipient_public.data(), *ephemeral_public, recipient_public, key)) {
    return make_error("the sealing key is not usable");
  }

  // Layout: ephemeral half, IV, ciphertext (as long as the text), tag. A 40-byte token gives
  // 32+12+40+16 = 100 bytes, which is 136 base64 characters after the prefix.
  std::vector<unsigned char> out(kSide + kIv + clear.size() + kTag);
  std::memcpy(out.data(), ephemeral_public->data(), kSide);
  unsigned char* iv = out.data() + kSide;
  if (RAND_bytes(iv, kIv) != 1) return make_error("no random bytes for sealing");
  unsigned char* body = iv + kIv;
  CipherContext cipher(EVP_CIPHER_CTX_new());
  // `written` is first set by the additional-data update and then overwritten by the text update.
  // The final call writes at body+written, and the tag is placed at body+clear.size().
  int written = 0;
  int last = 0;
  const bool sealed =
      cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
      EVP_EncryptUpdate(cipher.get(), nullptr, &written,
                        reinterpret_cast<const unsigned char*>(kAdditionalData.data()),
                        static_cast<int>(kAdditionalData.size())) == 1 &&
      EVP_EncryptUpdate(cipher.get(), body, &written,
                        reinterpret_cast<const unsigned char*>(clear.data()),
                        static_cast<int>(clear.size())) == 1 &&
      EVP_EncryptFinal_ex(cipher.get(), body + written, &last) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag),
                          body + clear.size()) == 1;
  if (!sealed) return make_error("the token cannot be sealed");
  // open_sealed refuses anything that does not start with this prefix.
  return std::string(kSealedForKeyPrefix) + encode(out.data(), out.size());
}

Result<std::string> open_sealed(const std::string& key_base64, const std::string& sealed) {
  const std::string_view prefix = kSealedForKeyPrefix;
  if (sealed.compare(0, prefix.size(), prefix) != 0) return make_error("not a sealed token");
  auto bytes = decode(sealed.substr(prefix.size()), "the sealed token");
  if (!bytes) return std::move(bytes).take_error();
  // 60 bytes is the shortest valid form: the ephemeral half, the IV and the tag around an empty
  // ciphertext.
  if (bytes->size() < kSide + kIv + kTag) return make_error("the sealed token is too short");
  auto pair = private_half(key_base64);
  if (!pair) return std::move(pair).take_error();
  // The recipient's own public half is recomputed because shared_key needs it for the salt.
  auto own_public = public_of(*pair);
  if (!own_public) return std::move(own_public).take_error();
  std::array<unsigned char, kSide> ephemeral_public{};
  std::memcpy(ephemeral_public.data(), bytes->data(), kSide);
  Secret key(kSide);
  if (!shared_key(*pair, ephemeral_public.data(), ephemeral_public, *own_public, key)) {
    return make_error("the sealed token is not usable");
  }

  const unsigned char* iv = bytes->data() + kSide;
  const unsigned char* body = iv + kIv;
  // Everything between the IV and the trailing tag is ciphertext. 100 bytes give a 40-byte body.
  const std::size_t body_size = bytes->size() - kSide - kIv - kTag;
  // The extra byte keeps the buffer non-empty, so clear.data() points into it even when the body
  // is empty.
  Secret clear(body_size + 1);
  std::array<unsigned char, kTag> tag{};
  // The tag is copied out because the set-tag control takes a non-const pointer.
  std::memcpy(tag.data(), body + body_size, kTag);
  CipherContext cipher(EVP_CIPHER_CTX_new());
  int written = 0;
  int last = 0;
  const bool opened =
      cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv) == 1 &&
      EVP_DecryptUpdate(cipher.get(), nullptr, &written,
                        reinterpret_cast<const unsigned char*>(kAdditionalData.data()),
                        static_cast<int>(kAdditionalData.size())) == 1 &&
      EVP_DecryptUpdate(cipher.get(), clear.data(), &written, body, static_cast<int>(body_size)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) ==
          1 &&
      EVP_DecryptFinal_ex(cipher.get(), clear.data() + written, &last) == 1;
  // A wrong key or a changed text fails the tag: nothing of it is handed out.
  if (!opened) return make_error("the sealed token cannot be opened with this key");
  // Only body_size bytes are returned, leaving out the spare byte. The Secret is wiped as it goes
  // out of scope.
  return std::string(reinterpret_cast<const char*>(clear.data()), body_size);
}

}  // namespace tovelin_lib::secrets
