#include "shell/opener.hpp"

#include <gio/gio.h>

#include <regex>

namespace kestrane::shell {

bool may_open_externally(std::string_view address) {
  static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address.begin(), address.end(), allowed);
}

std::optional<std::string> open_with_system(std::string_view address) {
  if (!may_open_externally(address)) return "Not allowed to open path " + std::string(address);
  g_autoptr(GError) error = nullptr;
  const std::string uri(address);
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  return error != nullptr ? error->message : "failed to open " + uri;
}

}  // namespace kestrane::shell
