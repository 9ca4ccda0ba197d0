#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/dispatch/capabilities.hpp"

namespace kestrane {

/// Takes over a later launch of the program: brings one window forward and
/// sends it `cli-open` with what `argv` (program name first) names, read
/// against `cwd` (empty when the launch could not tell it). Never fails: the
/// later launch ends with status 0 whatever happens here.
void on_second_instance(Windows& windows, Events& events, std::span<const std::string> argv, std::string_view cwd);

}  // namespace kestrane
