/*
 * Hands start-up the shell's entry points: run_application forwards GLib's log before the Shell
 * exists, then runs it, and automation_requested finds "--automation" after the program name only
 * in test builds.
 */
#include "shell/shell.hpp"

#include <algorithm>

#include "shell/shell_app.hpp"

namespace kestrane::shell {
bool automation_requested(const std::vector<std::string>& args) {
#ifdef KESTRANE_TEST_BUILD
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--automation") != args.end();
#else
  (void)args;
  return false;
#endif
}

int run_application(Config config, AppContext context) {
  install_glib_log_forwarding();
  Shell shell(std::move(config), std::move(context));
  return shell.run();
}

Host host() { return Host{&run_application, &app_handle, &automation_requested}; }

}  // namespace kestrane::shell
