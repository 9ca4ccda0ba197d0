#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::shell {

/// Whether the system's handler may open `address`: mail, telephone and web
/// addresses only, each with a word character after the scheme.
bool may_open_externally(std::string_view address);

/// Opens `address` with the system's handler when it may be opened; the
/// error text otherwise. No shell is involved.
std::optional<std::string> open_with_system(std::string_view address);

}  // namespace kestrane::shell
