#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::update {

/// A minisign public key: its 8-byte id and its Ed25519 key.
struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

/// Reads the configured key: the base64 of a minisign public-key file
/// (comment line, key line), or the key line alone.
std::optional<MinisignKey> parse_public_key(std::string_view text);

/// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

/// Checks `signature` (the text of a ".minisig" file, or its base64) over the
/// exact bytes of `data`: the key id, the file signature (plain "Ed" or the
/// prehashed "ED" form) and the signature of the trusted comment. Nothing
/// when it holds; otherwise why not, for the writer.
std::optional<std::string> verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                                           const MinisignKey& key);

}  // namespace kestrane::update
