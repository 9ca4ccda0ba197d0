/*
 * Builds the header value by joining the configured directives with "; ", each followed by its own
 * sources. The given script sources are appended only to the directive named
 * config::kScriptSrcDirective.
 */
#include "lib/assets/content_security_policy.hpp"

#include "config/app_config.hpp"

namespace kestrane::assets {

std::string content_security_policy(std::span<const std::string_view> script_sources) {
  std::string policy;
  for (const auto& directive : config::kContentSecurityPolicy) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (std::string_view source : directive.sources) {
      policy += ' ';
      policy += source;
    }
    if (directive.name != config::kScriptSrcDirective) continue;
    for (std::string_view source : script_sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

}  // namespace kestrane::assets
