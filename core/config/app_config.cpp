#include "config/app_config.hpp"

namespace kestrane::config {

namespace {

constexpr bool version_text_matches(std::string_view text, SemanticVersion version) {
  const std::uint64_t parts[3] = {version.major, version.minor, version.patch};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t value = 0;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    if (at == start || value != parts[i]) return false;
    if (i < 2 && (at >= text.size() || text[at++] != '.')) return false;
  }
  return at == text.size();
}

static_assert(version_text_matches(kVersion, kPackageInfo.version));
static_assert(kVersion == KESTRANE_VERSION, "the project version in CMake and the configured version must agree");
static_assert(kUpdaterPublicKey.size() == 152);

}  // namespace

}  // namespace kestrane::config
