#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

/// `text` with each "%XX" escape replaced by its byte; nothing when a "%" does
/// not start a valid escape.
std::optional<std::string> percent_decode_strict(std::string_view text);

/// `text` with each "%XX" escape replaced by its byte; a "%" that does not
/// start a valid escape stays as it is.
std::string percent_decode_lenient(std::string_view text);

}  // namespace kestrane
