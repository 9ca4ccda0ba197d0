/*
 * Describes the saved image-host settings: a list of HostConfig records, each an id and a name
 * around a ProviderConfig that holds exactly one of six provider records. Each provider record
 * gets its own wire_shape with an empty module string. ProviderConfig, HostConfig and
 * ImageHostSettings use kestrane_lib::models::image_host instead. ProviderConfig's shape tells the
 * alternatives apart by a provider key. HostConfig flattens that config into itself, so the
 * provider fields sit beside id and name.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

namespace provider {

struct Qiniu {
  std::string access_key;
  std::string secret_key;
  std::string bucket;
  std::string domain;
};

struct AliyunOss {
  std::string access_key_id;
  std::string access_key_secret;
  std::string bucket;
  std::string endpoint;
  // Optional, unlike the four strings above, which have no with_default in the shape.
  std::optional<std::string> custom_domain;
};

struct S3 {
  std::string access_key_id;
  std::string secret_access_key;
  std::string bucket;
  std::string region;
  // The three optionals each carry with_default and omit_if_null, while the four plain strings
  // carry neither.
  std::optional<std::string> endpoint;
  std::optional<std::string> path_prefix;
  std::optional<std::string> custom_domain;
};

struct Imgur {
  std::string client_id;
};

struct Smms {
  // Even the token is optional, so a Smms record can carry no value at all.
  std::optional<std::string> api_token;
};

struct Custom {
  std::string post_url;
  // post_url is this record's only field without with_default; bearer has both with_default and
  // omit_if_null.
  std::optional<std::string> bearer;
};

constexpr auto wire_shape(wire::type<Qiniu>) {
  return wire::record<Qiniu>("Qiniu", "", wire::field("access_key", &Qiniu::access_key),
                             wire::field("secret_key", &Qiniu::secret_key), wire::field("bucket", &Qiniu::bucket),
                             wire::field("domain", &Qiniu::domain)
                                 .doc("CDN domain in front of the bucket, written as a URL with its scheme."));
}

constexpr auto wire_shape(wire::type<AliyunOss>) {
  return wire::record<AliyunOss>("AliyunOss", "", wire::field("access_key_id", &AliyunOss::access_key_id),
                                 wire::field("access_key_secret", &AliyunOss::access_key_secret),
                                 wire::field("bucket", &AliyunOss::bucket),
                                 wire::field("endpoint", &AliyunOss::endpoint).doc("Region endpoint, as a host name."),
                                 wire::field("custom_domain", &AliyunOss::custom_domain).with_default().omit_if_null());
}

constexpr auto wire_shape(wire::type<S3>) {
  return wire::record<S3>("S3", "", wire::field("access_key_id", &S3::access_key_id),
                          wire::field("secret_access_key", &S3::secret_access_key), wire::field("bucket", &S3::bucket),
                          wire::field("region", &S3::region),
                          wire::field("endpoint", &S3::endpoint)
                              .with_default()
                              .omit_if_null()
                              .doc("Set for non-AWS S3-compatible endpoints (R2, MinIO)."),
                          wire::field("path_prefix", &S3::path_prefix)
                              .with_default()
                              .omit_if_null()
                              .doc("Optional key prefix prepended before the generated object key."),
                          wire::field("custom_domain", &S3::custom_domain)
                              .with_default()
                              .omit_if_null()
                              .doc("Custom CDN domain. Final URL = `<custom_domain>/<key>` when set."));
}

constexpr auto wire_shape(wire::type<Imgur>) {
  return wire::record<Imgur>("Imgur", "", wire::field("client_id", &Imgur::client_id));
}

constexpr auto wire_shape(wire::type<Smms>) {
  return wire::record<Smms>("Smms", "", wire::field("api_token", &Smms::api_token).with_default().omit_if_null());
}

constexpr auto wire_shape(wire::type<Custom>) {
  return wire::record<Custom>("Custom", "", wire::field("post_url", &Custom::post_url),
                              wire::field("bearer", &Custom::bearer).with_default().omit_if_null());
}

}  // namespace provider

/// Provider-specific settings of an image host; the `provider` key names the
/// variant.
struct ProviderConfig : std::variant<provider::Qiniu, provider::AliyunOss, provider::S3, provider::Imgur,
                                     provider::Smms, provider::Custom> {
  using variant::variant;
};

// Lists the alternatives in the variant's own order, with provider as the tag key and snake_case
// renaming applied. Because HostConfig flattens this record, a provider record must not gain a
// field named provider, id or name; none of the six has one now.
constexpr auto wire_shape(wire::type<ProviderConfig>) {
  return wire::tagged_enumeration<ProviderConfig>(
             "ProviderConfig", "kestrane_lib::models::image_host", "provider", wire::alternative<provider::Qiniu>(),
             wire::alternative<provider::AliyunOss>(), wire::alternative<provider::S3>(),
             wire::alternative<provider::Imgur>(), wire::alternative<provider::Smms>(),
             wire::alternative<provider::Custom>())
      .rename_all(wire::RenameAll::snake_case);
}

/// One configured image host.
struct HostConfig {
  std::string id;
  std::string name;
  ProviderConfig config;
};

constexpr auto wire_shape(wire::type<HostConfig>) {
  return wire::record<HostConfig>(
      "HostConfig", "kestrane_lib::models::image_host",
      wire::field("id", &HostConfig::id).doc("Stable UUID. Survives renaming the user-facing label."),
      wire::field("name", &HostConfig::name).doc("User-facing label, such as Personal R2."),
      wire::field("config", &HostConfig::config)
          .flatten()
          .doc("Provider-specific config; the discriminant lives at the `provider` field\n"
               "(flattened into the parent on the wire)."));
}

struct ImageHostSettings {
  std::vector<HostConfig> hosts;
  // Nothing in these records ties this value to an entry of hosts, so code that reads it must
  // allow for an id that matches no host, or for no id at all.
  std::optional<std::string> active_host_id;
  // Starts false and has with_default, like hosts; a default-constructed ImageHostSettings has no
  // hosts and no active id.
  bool auto_on_paste = false;
};

constexpr auto wire_shape(wire::type<ImageHostSettings>) {
  return wire::record<ImageHostSettings>(
      "ImageHostSettings", "kestrane_lib::models::image_host",
      wire::field("hosts", &ImageHostSettings::hosts).with_default(),
      wire::field("active_host_id", &ImageHostSettings::active_host_id).with_default().omit_if_null(),
      wire::field("auto_on_paste", &ImageHostSettings::auto_on_paste).with_default());
}

}  // namespace kestrane::models
