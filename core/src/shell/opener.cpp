#include "shell/opener.hpp"

#include <gio/gio.h>

#include <regex>

#include "shell/gobject_ptr.hpp"
#include "util/program_environment.hpp"

namespace kestrane::shell {

bool may_open_externally(std::string_view address) {
  static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address.begin(), address.end(), allowed);
}

std::optional<std::string> open_with_system(std::string_view address) {
  if (!may_open_externally(address)) return "Not allowed to open path " + std::string(address);
  g_autoptr(GError) error = nullptr;
  const std::string uri(address);
  // The handler (a browser, a mail program) is another program: it starts
  // with the writer's environment, not what this one changed for itself.
  auto launch = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const program_environment::Change& change : program_environment::changes()) {
    if (change.writer_value) {
      g_app_launch_context_setenv(launch.get(), change.name.c_str(), change.writer_value->c_str());
    } else {
      g_app_launch_context_unsetenv(launch.get(), change.name.c_str());
    }
  }
  if (g_app_info_launch_default_for_uri(uri.c_str(), launch.get(), &error)) return std::nullopt;
  return error != nullptr ? error->message : "failed to open " + uri;
}

}  // namespace kestrane::shell
