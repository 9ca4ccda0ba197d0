#pragma once

// The shell's entry points, as main() hands them to start-up.

#include <string>
#include <vector>

#include "host/host.hpp"

namespace kestrane::shell {

int run_application(Config config, AppContext context);
AppHandle& app_handle();
bool automation_requested(const std::vector<std::string>& args);

/// The three above, for start-up.
Host host();

}  // namespace kestrane::shell
