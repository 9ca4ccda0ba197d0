#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::update {

/// A semantic version ("1.4.0", "2.0.0-beta.2"); build metadata is dropped,
/// as it takes no part in the order.
struct Semver {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> prerelease;
};

/// Reads "MAJOR.MINOR.PATCH[-pre][+build]", with an optional leading "v";
/// nothing for anything else.
std::optional<Semver> parse_semver(std::string_view text);

/// Negative, zero or positive as `a` orders before, with or after `b`
/// (pre-releases before their release, identifiers compared as the rules say).
int compare(const Semver& a, const Semver& b);

}  // namespace kestrane::update
