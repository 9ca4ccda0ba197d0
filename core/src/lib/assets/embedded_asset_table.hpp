#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::assets {

/// One file of the built page, stored as a complete brotli stream in the blob.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t plain_size = 0;
  std::string_view content_type;
  /// Policy sources ("'sha256-…'") of the inline scripts of an HTML page.
  std::span<const std::string_view> inline_script_digests;
};

/// The bundle compiled into the program. `assets` is sorted by path (byte
/// order), so a lookup is a binary search and allocates nothing.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  /// Policy sources of every script file of the bundle.
  std::span<const std::string_view> script_digests;
  std::span<const unsigned char> blob;
};

/// The table generated from app/dist at build time.
const AssetTable& embedded_asset_table();

/// The asset stored under `key` ("/assets/x.js"; a missing leading "/" is
/// added), or null.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

/// The plain bytes of `asset`, decompressed afresh on every call; nothing when
/// its stream does not decode to exactly its recorded size.
std::optional<std::string> read_asset(const AssetTable& table, const EmbeddedAsset& asset);

}  // namespace kestrane::assets
