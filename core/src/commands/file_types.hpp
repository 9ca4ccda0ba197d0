/*
 * Declares SearchMatch, one hit of a project-wide search, and its wire shape, which lists all six
 * fields so the record can be written to the page.
 */
#pragma once

#include <cstddef>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

/// One hit of a project-wide search.
struct SearchMatch {
  std::string file_path;
  std::string file_name;
  std::size_t line_number = 0;
  std::string line_text;
  std::size_t match_start = 0;
  std::size_t match_end = 0;
};

// The record crosses as "SearchMatch" in module "kestrane_lib::commands::file", and the quoted
// field names are its wire keys, so renaming one changes what the page receives.
constexpr auto wire_shape(wire::type<SearchMatch>) {
  return wire::record<SearchMatch>(
      "SearchMatch", "kestrane_lib::commands::file", wire::field("file_path", &SearchMatch::file_path),
      wire::field("file_name", &SearchMatch::file_name), wire::field("line_number", &SearchMatch::line_number),
      wire::field("line_text", &SearchMatch::line_text), wire::field("match_start", &SearchMatch::match_start),
      wire::field("match_end", &SearchMatch::match_end));
}

}  // namespace kestrane::commands
