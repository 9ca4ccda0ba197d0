/*
 * Parses and orders semantic versions: parse_semver accepts an optional leading "v", checks and
 * drops build metadata, splits off the prerelease and requires three numeric core parts; compare
 * orders core numbers, then prerelease lists. For example "v1.2.3-rc.1+build.5" parses to 1, 2, 3
 * with prerelease "rc" and "1".
 */
#include "lib/update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace kestrane::update {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<unsigned long long> number(std::string_view s) {
  // Leading zeros are not allowed in a version number.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars fails on overflow, so a part beyond the unsigned long long range is rejected rather
  // than wrapped.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifier_ok(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Numeric identifiers compare by length first, so "9" sorts before "10", which holds because
// number() refuses leading zeros; equal lengths compare as text.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_num != b_num) return a_num ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Build metadata after the first "+" must be dot-separated non-empty identifiers but takes no
  // part in the result, so "1.0.0+" and "1.0.0+a..b" are refused.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_ok(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // The first "-" starts the prerelease, so later dashes belong to its identifiers, as in
  // "1.0.0-rc-2".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Semver version;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (!pre.empty()) {
    for (auto part : split(pre, '.')) {
      if (!identifier_ok(part) || (all_digits(part) && !number(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

int compare(const Semver& a, const Semver& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A version without a prerelease ranks above one with it, so "1.0.0" is above "1.0.0-rc.1"; two
  // without are equal.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer ranks higher: "1.0.0-alpha" is below
  // "1.0.0-alpha.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace kestrane::update
