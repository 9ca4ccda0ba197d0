#include <string>

#include "shell/asset_protocol.hpp"
#include "shell/ipc_bridge.hpp"
#include "shell/scheme_reply.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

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
  const std::string data = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + context_.identifier;
  // One persistent store for every window: local storage outlives the process
  // and all windows see the same values.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_schemes(*this);
#ifdef KESTRANE_TEST_BUILD
  if (config_.automation) enable_automation(*this);
#endif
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
