#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "held_reply_message.h"
#include "lib/log/logging.hpp"

#include "shell/asset_protocol.hpp"
#include "shell/ipc_bridge.hpp"
#include "shell/scheme_reply.hpp"
#include "shell/shell_app.hpp"

// Where an installed program's web process extension lies, relative to the
// program's own folder; the build sets it from the install layout.
#ifndef KESTRANE_INSTALLED_WEB_EXTENSIONS
#define KESTRANE_INSTALLED_WEB_EXTENSIONS "../lib/kestrane/web-extensions"
#endif

namespace kestrane::shell {
namespace {

// The folder of the program's web process extension: beside the program in a
// build tree, under the library folder in an install. Nothing when neither
// holds it.
std::optional<std::filesystem::path> web_extension_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const std::filesystem::path folder = program.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / "web-extensions", (folder / KESTRANE_INSTALLED_WEB_EXTENSIONS).lexically_normal()}) {
    if (std::filesystem::is_regular_file(candidate / KESTRANE_WEB_EXTENSION_FILE, error)) return candidate;
  }
  return std::nullopt;
}

void answer_app_page(WebKitURISchemeRequest* request, gpointer self) {
  const auto& shell = *static_cast<Shell*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page = shell.context().pages(path != nullptr ? path : "/");
  finish_request(request, page.status, page.content_type, page.headers, std::move(page.body));
}

void register_secure(WebKitWebContext* context, const char* scheme) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace

void Shell::build_web_context() {
  // A portable copy keeps the engine's files in its own data folder, nothing
  // in the home folder.
  const std::string& portable = config_.portable_folder;
  const std::string user_data = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  const std::string data = !portable.empty() ? portable + "/web-engine/data" : user_data;
  const std::string cache = !portable.empty() ? portable + "/web-engine/cache"
                                              : std::string(g_get_user_cache_dir()) + "/" + context_.identifier;
  if (!portable.empty() && config_.before_portable_store) config_.before_portable_store(user_data, data);
  // One persistent store for every window: local storage outlives the process
  // and all windows see the same values.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_schemes(*this);
  load_web_extension();
#ifdef KESTRANE_TEST_BUILD
  if (config_.automation) enable_automation(*this);
#endif
}

void Shell::load_web_extension() {
  const std::optional<std::filesystem::path> folder = web_extension_folder();
  if (!folder) {
    // Held replies then reach the page through a script call, as they always could.
    log::info("kestrane::shell", "no web process extension beside the program");
    return;
  }
  webkit_web_context_set_web_extensions_directory(web_context_.get(), folder->c_str());
  // The extension gives replies only to a top frame showing our own origin.
  const std::string origin(kAppOrigin);
  webkit_web_context_set_web_extensions_initialization_user_data(web_context_.get(),
                                                                 g_variant_new_string(origin.c_str()));
  web_extension_found_ = true;
}

void register_schemes(Shell& shell) {
  WebKitWebContext* context = shell.web_context();
  const std::string app_scheme(Shell::kAppScheme);
  webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), answer_app_page, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", answer_asset, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, &shell, nullptr);
  for (const char* scheme : {app_scheme.c_str(), "asset", "ipc"}) register_secure(context, scheme);
}

}  // namespace kestrane::shell
