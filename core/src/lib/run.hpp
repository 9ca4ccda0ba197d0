#pragma once

namespace kestrane {

/// The program: answers --help/--version, fixes the data root, installs
/// logging and brings the application up. Returns the process exit status.
int run(int argc, char** argv);

}  // namespace kestrane
