/*
 * Checks minisign signatures with libsodium: public keys and signature files arrive as text or
 * base64, are split into lines and decoded, and their algorithm tags and key ids are compared
 * before any Ed25519 check. verify_minisign checks the file signature first, plain or over a
 * BLAKE2b digest, then the signature that binds the trusted comment to it.
 */
#include "lib/update/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace kestrane::update {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // Three bytes come out of every four characters, plus spare room; the decode must consume the
  // whole text, so trailing characters make it fail.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    std::string_view line = text.substr(0, at);
    // Lines may end in "\n" or "\r\n"; a final line without a newline is still kept, and text
    // ending in a newline gives no empty last line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

bool sodium_ready() {
  // libsodium is set up once, on first use; a failed start is remembered and every later check
  // reports it.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<MinisignKey> parse_public_key(std::string_view text) {
  std::string_view key_line = text;
  std::string file;
  // A bare key line is the base64 of 42 bytes, 56 characters, so longer text is taken as a whole
  // encoded key file whose second line is the key.
  if (text.size() > 60) {  // the whole file, in base64
    const auto decoded = from_base64(text);
    if (!decoded) return std::nullopt;
    file.assign(decoded->begin(), decoded->end());
    const auto lines = lines_of(file);
    if (lines.size() < 2) return std::nullopt;
    key_line = lines[1];
  }
  const auto raw = from_base64(key_line);
  // The 42 bytes are the "Ed" algorithm tag, the 8-byte key id and the 32-byte Ed25519 key, which
  // is how they are copied out below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
  std::string text;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", *it);
    text += digits;
  }
  return text;
}

std::optional<std::string> verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                                           const MinisignKey& key) {
  if (!sodium_ready()) return "The signature cannot be checked: the crypto library did not start";
  std::string file(signature);
  if (!signature.starts_with("untrusted comment:")) {
    const auto decoded = from_base64(signature);
    if (!decoded) return "The update's signature is not a minisign signature";
    file.assign(decoded->begin(), decoded->end());
  }
  const auto lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return "The update's signature is not a minisign signature";
  }
  const auto sig = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return "The update's signature is not a minisign signature";
  }
  // "ED" marks a signature over the BLAKE2b digest of the file and "Ed" one over the file itself;
  // any other tag is refused.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) {
    return "The update's signature uses an algorithm this program does not accept";
  }
  std::array<unsigned char, 8> key_id{};
  std::copy(sig->begin() + 2, sig->begin() + 10, key_id.begin());
  if (key_id != key.key_id) {
    return "The update is signed with another key (key id " + key_id_text(key_id) + ", expected " +
           key_id_text(key.key_id) + ")";
  }
  const unsigned char* file_signature = sig->data() + 10;

  int checked = 0;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(file_signature, digest.data(), digest.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(file_signature, data.data(), data.size(), key.key.data());
  }
  if (checked != 0) return "The update's signature does not match the downloaded file";

  // The trusted comment is signed together with the file's signature.
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 file-signature bytes followed by the trusted comment text,
  // so changing either breaks it.
  std::vector<unsigned char> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return "The update's trusted comment does not match its signature";
  }
  return std::nullopt;
}

}  // namespace kestrane::update
