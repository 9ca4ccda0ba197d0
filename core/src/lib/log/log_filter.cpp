/*
 * Turns a comma-separated filter spec into directives and decides, for each event, which directive
 * governs it. parse splits the spec at commas, trims spaces and tabs, splits each piece at its
 * first '=' into target and level word, and rejects the whole spec on any bad piece. enabled picks
 * the longest matching target prefix. filter_from_env falls back to the default filter when the
 * value is missing, is not UTF-8 or does not parse.
 */
#include "lib/log/log_filter.hpp"

#include <array>
#include <utility>

#include "util/utf8.hpp"

namespace kestrane::log {
namespace {

// Only spaces and tabs count as blank, so a piece such as "info\n" keeps its newline, names no
// level and spoils the spec.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only: the <cctype> functions follow the process locale, which the
// toolkit sets from the user's, and in a Turkish one "INFO" would name no level.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Reads a level word into `least` (nullopt for "off"); false when `word`
// names no level.
bool parse_level(std::string_view word, std::optional<Level>& least) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> kWords{{
      {"trace", Level::Trace},
      {"debug", Level::Debug},
      {"info", Level::Info},
      {"warn", Level::Warn},
      {"error", Level::Error},
  }};
  for (const auto& [name, level] : kWords) {
    if (equals_ignoring_case(word, name)) {
      least = level;
      return true;
    }
  }
  // Cleared before the "off" check so a false return never leaves a stale level; for "off" the
  // empty value makes the directive silence its targets.
  least.reset();
  return equals_ignoring_case(word, "off");
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  while (true) {
    const std::size_t comma = spec.find(',');
    // substr(0, npos) takes the rest of the spec, so the last piece needs no comma; "a=info,
    // ,debug" gives "a=info", a skipped empty piece, then "debug".
    const std::string_view piece = trim(spec.substr(0, comma));
    if (!piece.empty()) {
      // Only the first '=' splits: "a=b=info" leaves the word "b=info", which names no level.
      const std::size_t eq = piece.find('=');
      std::string_view target;
      std::string_view word = piece;
      if (eq != std::string_view::npos) {
        target = trim(piece.substr(0, eq));
        word = trim(piece.substr(eq + 1));
        // "=info" is refused, while a bare "info" keeps the empty target that matches every
        // target.
        if (target.empty()) return std::nullopt;
      }
      std::optional<Level> least;
      if (!parse_level(word, least)) return std::nullopt;
      filter.directives_.push_back({std::string(target), least});
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return filter;
}

Filter Filter::default_filter() {
  Filter filter;
  filter.directives_.push_back({"kestrane", Level::Debug});
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // A plain byte prefix: a "kestrane" directive also covers "kestrane::http" and any target that
    // starts with those bytes.
    if (!target.starts_with(d.target)) continue;
    // The >= lets the later of two equal-length targets win: in "info,warn" the warn directive
    // decides.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // Relies on the enumerator order Trace < Debug < Info < Warn < Error; an "off" directive drops
  // its targets even where a shorter directive would let them through.
  return best != nullptr && best->least.has_value() && level >= *best->least;
}

Filter filter_from_env(const char* value) {
  if (value == nullptr) return Filter::default_filter();
  const std::string_view text(value);
  if (!utf8::is_valid(text)) return Filter::default_filter();
  if (auto parsed = Filter::parse(text)) return std::move(*parsed);
  return Filter::default_filter();
}

}  // namespace kestrane::log
