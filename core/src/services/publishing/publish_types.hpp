/*
 * Declares what a publish call takes in and hands back, and gives each type a wire_shape overload
 * that names it, files it under types_module and lists its fields with their docs. The frontend
 * fills a PublishInput and passes it to a platform adapter, which answers with a PublishResult.
 * BodyFormat tells the adapter whether that body is HTML or Markdown. Optional members are marked
 * with_default and omit_if_null in their shapes, while title, body, body_format and status carry
 * no default.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::publish {

// The module path that all three shapes here share, so they are registered under one name on the
// wire side.
inline constexpr std::string_view types_module = "kestrane_lib::services::publish::types";

enum class BodyFormat { html, markdown };

constexpr auto wire_shape(wire::type<BodyFormat>) {
  // The variants are declared as "Html" and "Markdown", and rename_all asks for their wire names
  // in lower case.
  return wire::enumeration<BodyFormat>("BodyFormat", types_module, wire::value("Html", BodyFormat::html),
                                       wire::value("Markdown", BodyFormat::markdown))
      .rename_all(wire::RenameAll::lower_case)
      .doc(
          "Body format selector. Ghost / WordPress consume HTML; Medium consumes\n"
          "Markdown natively.");
}

struct PublishInput {
  std::string title;
  std::string body;
  // Html unless the input says otherwise; the WordPress code here passes the body to the platform
  // unchanged whatever this says.
  BodyFormat body_format = BodyFormat::html;
  std::vector<std::string> tags;
  std::optional<std::string> slug;
  std::optional<std::string> excerpt;
  // Required and free-form: create_wordpress_post copies it as the post's "status" without
  // checking it.
  std::string status;
  std::optional<std::string> feature_image_url;
  // Unsigned, like the ids the WordPress code reads back with unsigned_member; when set, it is
  // sent as the post's "featured_media".
  std::optional<std::uint64_t> featured_media_id;
  std::optional<std::string> publication_id;
};

// Only tags, slug, excerpt, feature_image_url, featured_media_id and publication_id carry
// with_default; the other four fields have none.
constexpr auto wire_shape(wire::type<PublishInput>) {
  return wire::record<PublishInput>(
             "PublishInput", types_module, wire::field("title", &PublishInput::title),
             wire::field("body", &PublishInput::body)
                 .doc("Already-rewritten body. For Ghost / WordPress this is HTML (from Pandoc);\n"
                      "for Medium this is Markdown."),
             wire::field("body_format", &PublishInput::body_format),
             wire::field("tags", &PublishInput::tags).with_default(),
             wire::field("slug", &PublishInput::slug).with_default().omit_if_null(),
             wire::field("excerpt", &PublishInput::excerpt).with_default().omit_if_null(),
             wire::field("status", &PublishInput::status)
                 .doc("Platform-specific status string. See each platform's API documentation."),
             wire::field("feature_image_url", &PublishInput::feature_image_url)
                 .with_default()
                 .omit_if_null()
                 .doc("Already-uploaded feature image URL on the platform."),
             wire::field("featured_media_id", &PublishInput::featured_media_id)
                 .with_default()
                 .omit_if_null()
                 .doc("WordPress-specific: pre-uploaded media attachment id."),
             wire::field("publication_id", &PublishInput::publication_id)
                 .with_default()
                 .omit_if_null()
                 .doc("Medium-only: when set, post to a publication instead of the\n"
                      "authenticated user."))
      .doc(
          "Inputs handed to a platform adapter's `publish()` function.\n"
          "The frontend builds this from the publish dialog plus pre-publish\n"
          "image rewrite.");
}

struct PublishResult {
  std::string url;
  // A string even where the platform's id is a number: create_wordpress_post stores the decimal
  // form, so id 42 becomes "42".
  std::string remote_id;
};

constexpr auto wire_shape(wire::type<PublishResult>) {
  return wire::record<PublishResult>(
             "PublishResult", types_module,
             wire::field("url", &PublishResult::url).doc("Canonical URL of the new post on the platform."),
             wire::field("remote_id", &PublishResult::remote_id)
                 .doc("Platform post id (string for portability across platforms)."))
      .doc("Result returned to the frontend on success.");
}

}  // namespace kestrane::publish
