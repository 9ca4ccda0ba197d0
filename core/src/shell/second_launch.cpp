// The single-instance hand-over: what a later launch tells the running one.

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

constexpr const char* kCwdKey = "kestrane-cwd";

// Empty when the folder cannot be determined or is not text. GLib's own
// report would read "/" for an unreadable folder, and relative arguments
// would then name files at the root.
std::string launch_working_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return g_utf8_validate(buffer.data(), -1, nullptr) ? std::string(buffer.data()) : std::string();
}

}  // namespace

int add_launch_details(GApplication*, GVariantDict* options, gpointer) {
  g_variant_dict_insert(options, kCwdKey, "s", launch_working_directory().c_str());
  return -1;  // go on with the launch
}

SecondLaunch second_launch_from(GApplicationCommandLine* line) {
  SecondLaunch launch;
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);

  const gchar* cwd = nullptr;
  GVariantDict* options = g_application_command_line_get_options_dict(line);
  if (!g_variant_dict_lookup(options, kCwdKey, "&s", &cwd)) cwd = g_application_command_line_get_cwd(line);
  if (cwd != nullptr && g_utf8_validate(cwd, -1, nullptr)) launch.cwd = cwd;
  return launch;
}

}  // namespace kestrane::shell
