/*
 * Reads minisign public-key and signature files and checks Ed25519 signatures through OpenSSL's
 * EVP interface. Both parsers split text with lines_of and decode fields with the strict
 * decode_base64; a public key yields an 8-byte key id and a 32-byte key. verify_minisign checks
 * the key id first. It then checks the signature over the data or over its BLAKE2b-512 digest, and
 * finally the global signature over the signature bytes followed by the trusted comment. The
 * comment is returned only when every check passes.
 */
#include "platform/plugins/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "support/handle.hpp"

namespace tovelin::platform::plugins {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Strips only ASCII space, tab, CR and LF, and only from the two ends.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Splits on LF and drops one trailing CR per line. Empty lines at the end are dropped so a final
// newline does not change the count, while empty lines in the middle are kept. Example:
// "a\r\nb\n\n" gives {"a", "b"}.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key,
                    std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  // Builds a key from the raw 32 bytes; when OpenSSL rejects them the handle is null and the check
  // fails.
  Handle<EVP_PKEY*, EVP_PKEY_free> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  Handle<EVP_MD_CTX*, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, so the digest type is null and the check is made in one
  // EVP_DigestVerify call over the whole message.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

Result<std::vector<std::uint8_t>> blake2b512(std::span<const std::uint8_t> data) {
  // The buffer is sized for the largest digest and then cut to the reported length, which is 64
  // bytes for BLAKE2b-512.
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
      1) {
    return make_error("BLAKE2b-512 is not available");
  }
  digest.resize(length);
  return digest;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  text = trim(text);
  // After trimming, the length must be a multiple of 4. White space inside the text fails later,
  // because value returns -1 for it.
  if (text.size() % 4 != 0) return make_error("not valid base64");
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // '=' is accepted only in the final group, at its third or fourth position. Any ordinary
      // character after a '=' is refused by the padding check, so "QQ==" decodes while "QQ=A" does
      // not.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return make_error("not valid base64");
      v[j] = value(c);
      if (v[j] < 0) return make_error("not valid base64");
    }
    // Four 6-bit values form 24 bits; "QUJD" gives 0x41, 0x42, 0x43.
    const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    // Two padding characters leave one byte and one leaves two.
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  // Stored little-endian; shown as a number.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    text += digits[*it >> 4];
    text += digits[*it & 15];
  }
  return text;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  // Both forms are accepted. Text not starting with the untrusted-comment prefix is decoded once
  // as base64, and the result must then be the file's text.
  std::string file(trim(text));
  if (file.empty()) return make_error("no update public key is configured");
  if (!file.starts_with(kUntrusted)) {
    auto decoded = decode_base64(file);
    if (!decoded) return make_error("the update public key is not valid base64");
    file.assign(decoded->begin(), decoded->end());
  }
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return make_error("the update public key is not a minisign public-key file");
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes = the 2 algorithm bytes "Ed", the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return make_error("the update public key is not a minisign Ed25519 key");
  }
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const std::uint8_t> data) {
  auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return make_error("the signature is not a minisign signature file");
  }
  auto raw = decode_base64(lines[1]);
  // 74 bytes = 2 algorithm bytes, the 8-byte key id and the 64-byte signature. A second byte of
  // 'D' means the signature covers the data's BLAKE2b-512 digest instead of the data itself.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
    return make_error("the signature is not a minisign Ed25519 signature");
  }
  const bool prehashed = (*raw)[1] == 'D';
  std::array<std::uint8_t, 8> key_id{};
  std::copy(raw->begin() + 2, raw->begin() + 10, key_id.begin());
  // A key id mismatch is reported with both ids before any signature is checked.
  if (key_id != key.key_id) {
    return make_error("the signature was made with key " + key_id_text(key_id) +
                      ", not with the configured key " + key_id_text(key.key_id));
  }
  // The signature is bytes 10 through 73 of the decoded line.
  std::span<const std::uint8_t> signature(raw->data() + 10, 64);
  std::vector<std::uint8_t> digest;
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    auto hashed = blake2b512(data);
    if (!hashed) return std::move(hashed).take_error();
    digest = std::move(hashed).value();
    message = digest;
  }
  if (!ed25519_verify(key.key, signature, message)) {
    return make_error("the package's signature does not verify");
  }
  // The global signature covers the 64 signature bytes followed by the comment text after its
  // prefix, which binds the trusted comment to this particular signature.
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64)
    return make_error("the signature's trusted comment is not signed");
  const std::string_view comment = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.key, *global, signed_comment)) {
    return make_error("the signature's trusted comment does not verify");
  }
  return std::string(comment);
}

}  // namespace tovelin::platform::plugins
