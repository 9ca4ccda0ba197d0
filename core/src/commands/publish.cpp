/*
 * Implements the publishing commands and binds them into the command table. Each platform command
 * picks its alternative out of PlatformConfig and calls the publish service inside as_app_errors.
 * Medium and WordPress.com are also given a service base, which is the public one or, in test
 * builds only, an environment override. Returned post and image addresses pass through
 * publish::web_address_only before they reach the caller. A local image is read only after several
 * checks pass: its name's kind, its canonical path against the read scope, an open that refuses
 * links, a size limit and its content signature. Markdown conversion runs Pandoc as a run of the
 * calling window, and clipboard pixels are re-encoded as PNG.
 */
#include "commands/publish.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "commands/catalog/image_host.hpp"
#include "commands/catalog/publish.hpp"
#include "commands/export.hpp"
#include "commands/file_ops.hpp"
#include "commands/settings_file.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/app_errors.hpp"
#include "services/export/pandoc.hpp"
#include "services/encoding/png_encode.hpp"
#include "services/portable/portable.hpp"
#include "services/publishing/publish_platforms.hpp"
#include "services/publishing/publish_request.hpp"
#include "services/files/read_scope.hpp"
#include "util/file_kind.hpp"
#include "util/file_primitives.hpp"
#include "util/file_types.hpp"
#include "util/media_type.hpp"
#include "util/os_error.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace {

using models::PlatformConfig;
using publish::PublishInput;
using publish::PublishResult;

// Asked again on every command rather than kept, so each command uses whatever root portable
// reports at that moment.
std::filesystem::path data_root() { return portable::data_root(); }

/// The public service address; test builds may point it at a service of
/// their own through the environment, release builds never.
std::string service_base([[maybe_unused]] const char* variable, std::string_view public_base) {
#ifdef KESTRANE_TEST_BUILD
  // Compiled only into test builds: an unset or empty variable falls back to the public base, so
  // KESTRANE_TEST_MEDIUM_API="" still gives publish::kMediumApiBase.
  if (const char* base = std::getenv(variable); base != nullptr && *base != '\0') return base;
#endif
  return std::string(public_base);
}

std::string medium_base() { return service_base("KESTRANE_TEST_MEDIUM_API", publish::kMediumApiBase); }
std::string wordpress_com_base() {
  return service_base("KESTRANE_TEST_WORDPRESS_COM_API", publish::kWordPressComApiBase);
}

// Copies the bytes unchanged into a std::string, because the upload helpers take the body as text;
// no encoding is applied.
std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Only the address is checked, with the platform name for the error text; the attachment id is
// passed on as the service returned it.
PostImageUploadResult result_of(publish::UploadedImage image, std::string_view platform) {
  return PostImageUploadResult{publish::web_address_only(std::move(image.url), platform, "an image address"),
                               image.attachment_id};
}

PublishResult post_of(PublishResult result, std::string_view platform) {
  result.url = publish::web_address_only(std::move(result.url), platform, "a post address");
  return result;
}

// Loads the whole global settings record on every call and hands back just its publish part.
models::PublishSettings get_publish_settings() { return settings::load_global_settings(data_root()).publish; }

void set_publish_settings(models::PublishSettings publish) {
  // The change callback replaces only the publish part, leaving the other fields of the record
  // loaded in the same cycle as they are.
  settings::update_global_settings(data_root(), [&](models::GlobalSettings& global) { global.publish = publish; });
}

// Medium and WordPress.com are given the service base; Ghost and self-hosted WordPress take
// everything from their config. Any config that is not Medium, WordPress.com or Ghost is read as
// self-hosted WordPress by the final std::get.
std::string verify_publish_channel(PlatformConfig config) {
  return as_app_errors([&]() -> std::string {
    if (const auto* medium = std::get_if<models::platform::Medium>(&config)) {
      return publish::verify_medium(*medium, medium_base());
    }
    if (const auto* wp = std::get_if<models::platform::WordPressCom>(&config)) {
      return publish::verify_wordpress_com(*wp, wordpress_com_base());
    }
    if (const auto* ghost = std::get_if<models::platform::Ghost>(&config)) return publish::verify_ghost(*ghost);
    return publish::verify_wordpress(std::get<models::platform::WordPressSelfHosted>(config));
  });
}

std::vector<std::string> list_publish_tags(PlatformConfig config) {
  // Only Ghost has tags to list here; any other platform gets an empty list without a service
  // being contacted.
  const auto* ghost = std::get_if<models::platform::Ghost>(&config);
  if (ghost == nullptr) return {};
  return as_app_errors([&] { return publish::list_ghost_tags(*ghost); });
}

PublishResult publish_to_medium(PublishInput input, PlatformConfig config) {
  // The platform name given to post_of is the one that appears in the address check's error text.
  return as_app_errors([&] { return post_of(publish::publish_medium(input, config, medium_base()), "Medium"); });
}

PublishResult publish_to_wordpress_com(PublishInput input, PlatformConfig config) {
  return as_app_errors([&] {
    return post_of(publish::publish_wordpress_com(input, config, wordpress_com_base()), publish::kWordPressComName);
  });
}

PublishResult publish_to_ghost(PublishInput input, PlatformConfig config) {
  return as_app_errors([&] { return post_of(publish::publish_ghost(input, config), "Ghost"); });
}

PublishResult publish_to_wordpress_self_hosted(PublishInput input, PlatformConfig config) {
  return as_app_errors([&] { return post_of(publish::publish_wordpress(input, config), "WordPress"); });
}

PostImageUploadResult upload_post_image_medium(std::vector<std::uint8_t> bytes, std::string filename, std::string mime,
                                               PlatformConfig config) {
  const auto* medium = std::get_if<models::platform::Medium>(&config);
  // The variant check comes before as_app_errors, so a config of the wrong platform gives this
  // Other error and never reaches the service.
  if (medium == nullptr) throw AppError::other("not a Medium config");
  return as_app_errors([&] {
    return result_of(publish::upload_medium_image(bytes_text(bytes), filename, mime, *medium, medium_base()), "Medium");
  });
}

PostImageUploadResult upload_post_image_wordpress_com(std::vector<std::uint8_t> bytes, std::string filename,
                                                      std::string mime, PlatformConfig config) {
  const auto* wp = std::get_if<models::platform::WordPressCom>(&config);
  if (wp == nullptr) throw AppError::other("not a " + std::string(publish::kWordPressComName) + " config");
  return as_app_errors([&] {
    return result_of(publish::upload_wordpress_com_image(bytes_text(bytes), filename, mime, *wp, wordpress_com_base()),
                     publish::kWordPressComName);
  });
}

PostImageUploadResult upload_post_image_ghost(std::vector<std::uint8_t> bytes, std::string filename, std::string mime,
                                              PlatformConfig config) {
  const auto* ghost = std::get_if<models::platform::Ghost>(&config);
  if (ghost == nullptr) throw AppError::other("not a Ghost config");
  return as_app_errors(
      [&] { return result_of(publish::upload_ghost_image(bytes_text(bytes), filename, mime, *ghost), "Ghost"); });
}

PostImageUploadResult upload_post_image_wordpress_self_hosted(std::vector<std::uint8_t> bytes, std::string filename,
                                                              std::string mime, PlatformConfig config) {
  const auto* wp = std::get_if<models::platform::WordPressSelfHosted>(&config);
  if (wp == nullptr) throw AppError::other("not a WordPress config");
  return as_app_errors(
      [&] { return result_of(publish::upload_wordpress_image(bytes_text(bytes), filename, mime, *wp), "WordPress"); });
}

std::string convert_markdown_to_html(std::string markdown, const command::CallingWindow& window, ExportState& runs) {
  // The window's label is the key under which the run is held in `runs`, so that window's Stop can
  // find it.
  return convert_markdown_for_window(data_root(), markdown, window.label, runs);
}

std::vector<std::uint8_t> read_image_bytes(std::string path, read_scope::ReadScope& scope, Windows& windows) {
  // The scope is judged against the labels of every open window, not only the one asking.
  return read_image_file(path, scope, windows.window_labels());
}

ClipboardImage read_clipboard_image(Clipboard& clipboard) { return clipboard_png(clipboard.read_clipboard_image()); }

// Judges the name alone; whether the bytes are really a picture is checked later by
// has_image_content.
bool has_image_extension(const std::string& path) { return file_types::is_kind(path, file_types::Kind::picture); }

// The whole picture at `real`, the resolved path the read scope allowed,
// opened only while no link lies on the way to it: a folder swapped for a
// link since the path was judged is refused ("Path not allowed: {path}"),
// never read through. A missing file is "File not found", any other failure
// an IO error with the system's text.
std::string read_whole_file_or_throw(const std::string& path, const std::string& real) {
  // open_exact resolves `real` again and refuses any link on the way. This closes the gap between
  // the scope check and the read.
  const FilePrimitives files;
  ConfinedFile opened = files.open_exact(real);
  switch (opened.outcome) {
    case ConfinedFile::Outcome::Opened:
      break;
    case ConfinedFile::Outcome::Outside:
      throw AppError::path_not_allowed(path);
    // The open does not say why the file is not regular, so stat is asked: a folder gets the
    // system's EISDIR text and any other kind gets not_regular_text. Note that stat follows links.
    case ConfinedFile::Outcome::NotRegular: {
      struct stat info {};
      if (::stat(real.c_str(), &info) != 0) throw AppError::io_text(os_error_text(errno));
      if (S_ISDIR(info.st_mode)) throw AppError::io_text(os_error_text(EISDIR));
      throw AppError::io_text(not_regular_text(real, info.st_mode));
    }
    case ConfinedFile::Outcome::Failed:
      // Only ENOENT counts as missing; the error names the resolved path, not the path as sent.
      if (opened.error == ENOENT) throw AppError::file_not_found(real);
      throw AppError::io_text(os_error_text(opened.error));
  }
  struct stat info {};
  // The size comes from the opened descriptor, not the path, so it describes the file actually
  // open; read_whole_descriptor holds the read to kImageReadLimit (32 MiB).
  if (::fstat(opened.file.get(), &info) != 0) throw AppError::io_text(os_error_text(errno));
  std::string bytes;
  if (const auto failure = files.read_whole_descriptor(opened.file.get(), static_cast<std::uint64_t>(info.st_size),
                                                       real, bytes, kImageReadLimit)) {
    throw AppError::io_text(failure->text);
  }
  return bytes;
}

}  // namespace

std::string convert_markdown_with_settings(const std::filesystem::path& root, const std::string& markdown,
                                           child_process::Cancel* cancel) {
  return as_app_errors([&] {
    std::optional<pandoc::Found> found;
    try {
      // resolve_pandoc can throw AppError before any conversion starts. It is turned into a Pandoc
      // publish error so the caller sees a failed conversion with its cause.
      found = resolve_pandoc(root);
    } catch (const AppError& error) {
      // Pandoc could not be looked for (short of descriptors): a failed conversion, with its cause.
      throw publish::PublishError::pandoc(error.message());
    }
    // found may still be empty here; markdown_to_html receives it as it is, along with the output
    // limit and the cancel.
    return pandoc::markdown_to_html(found, markdown, pandoc::kConversionLimit, cancel);
  });
}

std::string convert_markdown_for_window(const std::filesystem::path& root, const std::string& markdown,
                                        const std::string& window, ExportState& runs) {
  // The guard holds the window's run for the whole conversion, and its cancel() is what the
  // conversion watches.
  const ExportState::Running running(runs, window);
  return convert_markdown_with_settings(root, markdown, running.cancel());
}

std::vector<std::uint8_t> read_image_file(const std::string& path, const read_scope::ReadScope& scope,
                                          const std::vector<std::string>& windows) {
  // The extension is checked first, then any NUL, which would cut the path short at the system
  // call. The path is then made canonical so the scope judges where links lead. For example,
  // "notes.png" linking to a file outside every allowed folder is refused under the name as sent.
  if (!has_image_extension(path)) throw AppError::invalid_input("not an image file: " + path);
  if (path.find('\0') != std::string::npos) throw AppError::path_not_allowed(path);
  // Judged where the name leads, links followed, and read from there.
  std::error_code error;
  const std::string real = std::filesystem::canonical(path, error).string();
  // A missing target is reported under the name as sent, before the scope is asked.
  if (error == std::errc::no_such_file_or_directory) throw AppError::file_not_found(path);
  if (error) throw AppError::io(error);
  if (!scope.allows(real, windows)) throw AppError::path_not_allowed(path);
  const std::string bytes = read_whole_file_or_throw(path, real);
  // A text file renamed to .png passes the name check but fails here, with the same message.
  if (!has_image_content(bytes)) throw AppError::invalid_input("not an image file: " + path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

ClipboardImage clipboard_png(const ClipboardImageRead& read) {
  // unavailable is tested before found, so a clipboard that could not be opened is reported apart
  // from one holding no image; each message carries the reader's text.
  if (read.unavailable) throw AppError::other("clipboard init failed: " + read.error);
  if (!read.found) throw AppError::other("no image on clipboard: " + read.error);
  const std::string png = as_app_errors([&] { return png::encode_rgba(read.width, read.height, read.rgba); });
  // The media type is always "image/png"; width and height are taken from the read, not from the
  // encoder.
  return ClipboardImage{std::vector<std::uint8_t>(png.begin(), png.end()), "image/png", read.width, read.height};
}

// Binds fourteen commands; read_image_bytes is bound separately in bind_image_host_commands.
void bind_publish_commands(command::CommandTable& table) {
  table.bind(catalog::publish_to_ghost, &publish_to_ghost);
  table.bind(catalog::publish_to_wordpress_self_hosted, &publish_to_wordpress_self_hosted);
  table.bind(catalog::publish_to_wordpress_com, &publish_to_wordpress_com);
  table.bind(catalog::publish_to_medium, &publish_to_medium);
  table.bind(catalog::upload_post_image_ghost, &upload_post_image_ghost);
  table.bind(catalog::upload_post_image_wordpress_self_hosted, &upload_post_image_wordpress_self_hosted);
  table.bind(catalog::upload_post_image_wordpress_com, &upload_post_image_wordpress_com);
  table.bind(catalog::upload_post_image_medium, &upload_post_image_medium);
  table.bind(catalog::convert_markdown_to_html, &convert_markdown_to_html);
  table.bind(catalog::verify_publish_channel, &verify_publish_channel);
  table.bind(catalog::list_publish_tags, &list_publish_tags);
  table.bind(catalog::read_clipboard_image, &read_clipboard_image);
  table.bind(catalog::get_publish_settings, &get_publish_settings);
  table.bind(catalog::set_publish_settings, &set_publish_settings);
}

void bind_image_host_commands(command::CommandTable& table) {
  table.bind(catalog::read_image_bytes, &read_image_bytes);
}

}  // namespace kestrane::commands
