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

// The package record carries the numbers only, so a project version of any
// other form than major.minor.patch must stop the build.
static_assert(version_text_matches(kVersion, kPackageInfo.version), "the project version must read major.minor.patch");
static_assert(kUpdaterPublicKey.size() == 152);

}  // namespace

}  // namespace kestrane::config
