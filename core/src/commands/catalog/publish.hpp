/*
 * Declares the publishing commands for four platforms: Ghost, self-hosted WordPress, the hosted
 * WordPress service and Medium. Each platform has one publish command, taking a
 * publish::PublishInput and a models::PlatformConfig. Each also has one image-upload command,
 * taking raw bytes, a file name and a MIME type with the same config. Alongside them sit a Pandoc
 * Markdown-to-HTML conversion that the front end runs before publishing to Ghost and WordPress, a
 * credentials check, a tag lookup for completion, a clipboard image reader and a get/set pair over
 * the global publish settings. Every result here is fallible.
 */
#pragma once

// The publishing commands: posts and their images, and the publish settings.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/export_state.hpp"
#include "commands/post_image_types.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "models/publish.hpp"
#include "services/publishing/publish_types.hpp"

namespace kestrane::catalog::inline publish_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// The four publish commands share one signature and differ only in name and doc, so the platform
// is chosen by which command is called, not by an argument of the call.
KESTRANE_COMMAND(publish_to_ghost, entry<fallible<publish::PublishResult>>("publish_to_ghost", Kind::async,
                                                                           arg<publish::PublishInput>("input"),
                                                                           arg<models::PlatformConfig>("config"))
                                       .doc("Publish a post to a Ghost site."));

KESTRANE_COMMAND(publish_to_wordpress_self_hosted,
                 entry<fallible<publish::PublishResult>>("publish_to_wordpress_self_hosted", Kind::async,
                                                         arg<publish::PublishInput>("input"),
                                                         arg<models::PlatformConfig>("config"))
                     .doc("Publish a post to a self-hosted WordPress site."));

KESTRANE_COMMAND(publish_to_wordpress_com,
                 entry<fallible<publish::PublishResult>>("publish_to_wordpress_com", Kind::async,
                                                         arg<publish::PublishInput>("input"),
                                                         arg<models::PlatformConfig>("config"))
                     .doc("Publish a post to a site of the hosted WordPress service."));

// Medium takes Markdown, so the input sent here is not run through convert_markdown_to_html first.
KESTRANE_COMMAND(publish_to_medium, entry<fallible<publish::PublishResult>>("publish_to_medium", Kind::async,
                                                                            arg<publish::PublishInput>("input"),
                                                                            arg<models::PlatformConfig>("config"))
                                        .doc("Publish a post to Medium."));

// The image arrives as a byte vector; `filename` and `mime` travel alongside because the bytes
// alone carry neither. The four upload commands share this shape just as the publish commands do.
KESTRANE_COMMAND(upload_post_image_ghost,
                 entry<fallible<commands::PostImageUploadResult>>(
                     "upload_post_image_ghost", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                     arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
                     .doc("Upload an image to a Ghost site for use in a post."));

KESTRANE_COMMAND(upload_post_image_wordpress_self_hosted,
                 entry<fallible<commands::PostImageUploadResult>>(
                     "upload_post_image_wordpress_self_hosted", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                     arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
                     .doc("Upload an image to a self-hosted WordPress media library."));

KESTRANE_COMMAND(upload_post_image_wordpress_com,
                 entry<fallible<commands::PostImageUploadResult>>(
                     "upload_post_image_wordpress_com", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                     arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
                     .doc("Upload an image to the media library of a site of the hosted WordPress service."));

KESTRANE_COMMAND(upload_post_image_medium,
                 entry<fallible<commands::PostImageUploadResult>>(
                     "upload_post_image_medium", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                     arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
                     .doc("Upload an image to Medium."));

// Besides the Markdown, it receives the calling window and the shared commands::ExportState. These
// let a `cancel_export` from that window, the window's closing or the program's exit stop Pandoc.
// The call then fails with the fixed message given in the doc.
KESTRANE_COMMAND(
    convert_markdown_to_html,
    entry<fallible<std::string>>("convert_markdown_to_html", Kind::async, arg<std::string>("markdown"),
                                 calling_window(), state<commands::ExportState>())
        .doc("Convert Markdown to HTML with Pandoc; the front end does this before publishing to Ghost and WordPress "
             "(Medium takes Markdown). The calling window's `cancel_export`, its closing and the program's exit stop "
             "it: it then fails with \"Pandoc conversion failed: stopped before Pandoc finished\"."));

// Needs only the config, so credentials can be checked without any post. The returned string is a
// status line for display, and on failure the platform's response body travels in the error.
KESTRANE_COMMAND(
    verify_publish_channel,
    entry<fallible<std::string>>("verify_publish_channel", Kind::async, arg<models::PlatformConfig>("config"))
        .doc("Check a channel's credentials without changing anything. Returns a short status line such as \"Connected "
             "as {}\"; a failure carries the platform's response body."));

// A platform without a tag list is not an error: it yields an empty vector, so the completion code
// needs no special case for it.
KESTRANE_COMMAND(
    list_publish_tags,
    entry<fallible<std::vector<std::string>>>("list_publish_tags", Kind::async, arg<models::PlatformConfig>("config"))
        .doc("The channel's existing tag names, for the publish dialog's completion; an empty list for platforms "
             "without a tag list."));

// Takes no argument besides the Clipboard capability. The image comes back as PNG bytes together
// with its size in a commands::ClipboardImage.
KESTRANE_COMMAND(read_clipboard_image,
                 entry<fallible<commands::ClipboardImage>>("read_clipboard_image", Kind::async, capability<Clipboard>())
                     .doc("The image on the system clipboard, as PNG bytes with its size."));

KESTRANE_COMMAND(get_publish_settings, entry<fallible<models::PublishSettings>>("get_publish_settings", Kind::async)
                                           .doc("The global `publish` settings section."));

// The section is replaced whole. A caller changing one field must first read the section with
// get_publish_settings and send every field back, or the values it leaves out are lost.
KESTRANE_COMMAND(set_publish_settings,
                 entry<fallible<void>>("set_publish_settings", Kind::async, arg<models::PublishSettings>("settings"))
                     .doc("Replace the global `publish` settings section as a whole."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline publish_commands
