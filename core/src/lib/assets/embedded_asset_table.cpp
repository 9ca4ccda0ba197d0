#include "lib/assets/embedded_asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "lib/assets/asset_path.hpp"

namespace kestrane::assets {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  const std::string normalised = asset_key(key);
  const auto it =
      std::lower_bound(table.assets.begin(), table.assets.end(), std::string_view(normalised),
                       [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.path < wanted; });
  if (it == table.assets.end() || it->path != normalised) return nullptr;
  return &*it;
}

std::optional<std::string> read_asset(const AssetTable& table, const EmbeddedAsset& asset) {
  if (asset.offset > table.blob.size() || asset.compressed_size > table.blob.size() - asset.offset) return std::nullopt;
  std::string plain(asset.plain_size, '\0');
  std::size_t decoded_size = plain.size();
  // The buffer holds exactly the recorded size: a longer stream does not fit
  // and fails, a shorter one is caught by the size check.
  const auto result = BrotliDecoderDecompress(asset.compressed_size, table.blob.data() + asset.offset, &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size) return std::nullopt;
  return plain;
}

}  // namespace kestrane::assets
