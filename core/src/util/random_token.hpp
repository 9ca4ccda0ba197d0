#pragma once

#include <string>

namespace kestrane {

/// A fresh token: 128 bits from the system's random source, in hex.
/// Throws std::runtime_error when the system gives no random bytes.
std::string random_token();

}  // namespace kestrane
