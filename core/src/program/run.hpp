#pragma once

#include "host/host.hpp"

namespace kestrane {

/// The program: answers --help/--version, fixes the data root, installs
/// logging and brings the application up in `host`. Returns the process exit
/// status.
int run(int argc, char** argv, const shell::Host& host);

}  // namespace kestrane
