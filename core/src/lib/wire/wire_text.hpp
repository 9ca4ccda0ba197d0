#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/wire/wire_error.hpp"

namespace kestrane::wire {

/// Containers may nest this deep; deeper text is refused, because writing,
/// copying and comparing a value recurse once per level.
inline constexpr std::size_t max_nesting_depth = 128;

/// Reads one JSON document (nothing but white space may follow it).
///
/// Unlike nlohmann's own parser, a key repeated inside one object is kept
/// as a second member, in input order, so that the record readers can refuse
/// it with "duplicate field `x`" while maps and skipped keys keep serde's
/// last-one-wins reading. Decode the result rather than looking keys up in it.
///
/// Throws ParseError ("… at line L column C"); the reason of a nesting
/// deeper than max_nesting_depth is "recursion limit exceeded".
Json parse(std::string_view text);

/// Compact text (no blanks), as replies are sent. Throws WriteError when a
/// string is not UTF-8.
std::string write_compact(const Json& value);

/// Text indented by two blanks, as settings files are stored. Throws
/// WriteError when a string is not UTF-8.
std::string write_pretty(const Json& value);

/// Appends a member without looking for an earlier one of the same key: the
/// writers know their keys are distinct, and large maps stay linear.
void append_member(Json& object, std::string key, Json value);

}  // namespace kestrane::wire
