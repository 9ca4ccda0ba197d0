/*
 * Declares the publishing-channel records kept in global settings and their wire shapes. Each
 * platform's fields sit in their own record under the platform namespace. PlatformConfig is a
 * variant of the four, written with a `platform` key whose value names the alternative.
 * ChannelConfig flattens that variant into its own object, so a channel's id, name, `platform` tag
 * and platform fields share one level. PublishSettings holds the list of channels.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

namespace platform {

struct Ghost {
  std::string admin_url;
  std::string api_key;
};

struct WordPressSelfHosted {
  std::string site_url;
  std::string username;
  std::string app_password;
};

struct WordPressCom {
  std::string site_id_or_domain;
  std::string access_token;
};

struct Medium {
  std::string token;
};

// The four platform records pass an empty module string, unlike the records further down, which
// name the publish module.
constexpr auto wire_shape(wire::type<Ghost>) {
  return wire::record<Ghost>(
      "Ghost", "", wire::field("admin_url", &Ghost::admin_url).doc("Admin URL of the site, without a trailing slash."),
      wire::field("api_key", &Ghost::api_key)
          .doc("Admin API key in its canonical form: the key id, a colon, then the secret in hexadecimal."));
}

constexpr auto wire_shape(wire::type<WordPressSelfHosted>) {
  return wire::record<WordPressSelfHosted>(
      "WordPressSelfHosted", "",
      wire::field("site_url", &WordPressSelfHosted::site_url).doc("Site URL, without a trailing slash."),
      wire::field("username", &WordPressSelfHosted::username),
      wire::field("app_password", &WordPressSelfHosted::app_password)
          .doc("Application Password, the 24-char string from WP Admin → Users → Application Passwords.\n"
               "Spaces optional."));
}

constexpr auto wire_shape(wire::type<WordPressCom>) {
  return wire::record<WordPressCom>("WordPressCom", "",
                                    wire::field("site_id_or_domain", &WordPressCom::site_id_or_domain)
                                        .doc("The numeric site id or the site's domain."),
                                    wire::field("access_token", &WordPressCom::access_token)
                                        .doc("OAuth2 access token issued by the WordPress.com developer portal."));
}

constexpr auto wire_shape(wire::type<Medium>) {
  return wire::record<Medium>(
      "Medium", "",
      wire::field("token", &Medium::token)
          .doc("Integration token from Settings → Security → Integration Tokens.\n"
               "The Medium UI for generating new tokens was removed in late 2024; legacy users only."));
}

}  // namespace platform

/// Platform-specific settings of a publishing channel; the `platform` key
/// names the variant.
struct PlatformConfig
    : std::variant<platform::Ghost, platform::WordPressSelfHosted, platform::WordPressCom, platform::Medium> {
  using variant::variant;
};

// The third argument, "platform", is the key that carries the tag. Each alternative is renamed to
// a snake-case tag, so a WordPressCom value is tagged "wordpress_com".
constexpr auto wire_shape(wire::type<PlatformConfig>) {
  return wire::tagged_enumeration<PlatformConfig>(
      "PlatformConfig", "kestrane_lib::models::publish", "platform",
      wire::alternative<platform::Ghost>().rename("ghost"),
      wire::alternative<platform::WordPressSelfHosted>().rename("wordpress_self_hosted"),
      wire::alternative<platform::WordPressCom>().rename("wordpress_com"),
      wire::alternative<platform::Medium>().rename("medium"));
}

/// One configured publishing channel.
struct ChannelConfig {
  // The key other code should use to refer to a channel; `name` may change freely.
  std::string id;
  std::string name;
  PlatformConfig config;
};

// Because `config` is flattened, the platform fields must not clash with `id`, `name` or the
// `platform` tag. None of the four records uses any of them. A channel for the last alternative
// thus reads as one object with id, name, platform set to "medium", and token.
constexpr auto wire_shape(wire::type<ChannelConfig>) {
  return wire::record<ChannelConfig>(
      "ChannelConfig", "kestrane_lib::models::publish",
      wire::field("id", &ChannelConfig::id).doc("Stable UUID. Survives renaming the user-facing label."),
      wire::field("name", &ChannelConfig::name).doc("User-facing label, such as Personal Ghost."),
      wire::field("config", &ChannelConfig::config)
          .flatten()
          .doc("Platform-specific config; the discriminant lives at the `platform` field\n"
               "(flattened into the parent on the wire)."));
}

struct PublishSettings {
  std::vector<ChannelConfig> channels;
};

// With a default, settings that lack the key read as an empty channel list.
constexpr auto wire_shape(wire::type<PublishSettings>) {
  return wire::record<PublishSettings>("PublishSettings", "kestrane_lib::models::publish",
                                       wire::field("channels", &PublishSettings::channels).with_default());
}

}  // namespace kestrane::models
