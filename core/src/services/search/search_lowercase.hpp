#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::search {

/// Lower-cases well-formed UTF-8 for matching, appending to `out`: each
/// character by its own full lower-case mapping in the root locale (so İ
/// becomes i and a combining dot, and ß stays ß), with no rule that looks at
/// neighbours, and the final sigma ς written as σ. The query and the text
/// searched both go through here, so a text always finds itself whatever
/// position its sigmas hold. When `origins` is given, it receives for every
/// byte appended the byte offset in `text` of the character that byte came
/// from, then one entry for `text.size()`.
void lowercase_for_search(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins = nullptr);

/// The same for text that may not be UTF-8, checked on the way: replaces
/// `out` with the lowered text and returns true, or returns false at the
/// first ill-formed sequence.
bool lowercase_if_utf8(std::string_view text, std::string& out);

/// Every character whose lowered form (as above) holds the character
/// `lowered`, as UTF-8: `lowered` itself when lowering leaves it as it is,
/// its capitals, and any other whose lowered form contains it (the Kelvin
/// sign for k, İ for i and for the combining dot).
std::vector<std::string> lowered_from(char32_t lowered);

}  // namespace kestrane::search
