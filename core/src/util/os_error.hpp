#pragma once

#include <string>

namespace kestrane {

/// The operating system's text for an error number, in the form writers see
/// in messages: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace kestrane
