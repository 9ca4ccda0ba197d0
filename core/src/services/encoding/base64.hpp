#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// Decodes standard Base64 (RFC 4648: "+" and "/", "=" padding required and
/// canonical, no whitespace, no stray bits in the last symbol). Throws
/// AppError::invalid_input "Invalid base64: {what is wrong}".
std::string decode_base64_strict(std::string_view text);

/// Standard Base64 (RFC 4648) with "=" padding.
std::string encode_base64(std::string_view bytes);

/// The URL-safe Base64 alphabet ("-" and "_") without padding, as tokens and
/// signed policies carry it.
std::string encode_base64url_unpadded(std::string_view bytes);

}  // namespace kestrane
