#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

inline constexpr std::string_view template_files_module = "kestrane_lib::commands::template_files";

/// Where a snippet template lives.
enum class TemplateSource { bundled, project };

constexpr auto wire_shape(wire::type<TemplateSource>) {
  return wire::enumeration<TemplateSource>("TemplateSource", template_files_module,
                                           wire::value("Bundled", TemplateSource::bundled),
                                           wire::value("Project", TemplateSource::project))
      .rename_all(wire::RenameAll::kebab_case);
}

/// How a snippet template is used: inserted at the cursor or as a new file.
enum class TemplateMode { insert, new_file };

constexpr auto wire_shape(wire::type<TemplateMode>) {
  return wire::enumeration<TemplateMode>("TemplateMode", template_files_module,
                                         wire::value("Insert", TemplateMode::insert),
                                         wire::value("NewFile", TemplateMode::new_file))
      .rename_all(wire::RenameAll::kebab_case);
}

struct TemplateFileSummary {
  std::string id;
  TemplateSource source = TemplateSource::bundled;
  std::string name;
  TemplateMode mode = TemplateMode::insert;
  std::optional<std::string> description;
  std::optional<std::string> default_filename;
};

constexpr auto wire_shape(wire::type<TemplateFileSummary>) {
  return wire::record<TemplateFileSummary>(
             "TemplateFileSummary", template_files_module, wire::field("id", &TemplateFileSummary::id),
             wire::field("source", &TemplateFileSummary::source), wire::field("name", &TemplateFileSummary::name),
             wire::field("mode", &TemplateFileSummary::mode),
             wire::field("description", &TemplateFileSummary::description),
             wire::field("default_filename", &TemplateFileSummary::default_filename))
      .rename_all(wire::RenameAll::camel_case);
}

struct TemplateFile {
  TemplateFileSummary summary;
  std::string body;
  /// The version of a project template's file as read (none for a bundled
  /// one): what a write of its edit names, so that it never replaces an
  /// edit saved meanwhile elsewhere.
  std::optional<std::string> version;
};

constexpr auto wire_shape(wire::type<TemplateFile>) {
  return wire::record<TemplateFile>("TemplateFile", template_files_module,
                                    wire::field("summary", &TemplateFile::summary),
                                    wire::field("body", &TemplateFile::body),
                                    wire::field("version", &TemplateFile::version)
                                        .omit_if_null()
                                        .doc("The version of a project template's file as read; none when bundled."))
      .rename_all(wire::RenameAll::camel_case);
}

/// The front matter the page sends when it writes a project's snippet template.
struct TemplateFrontMatterInput {
  std::string name;
  TemplateMode mode = TemplateMode::insert;
  std::optional<std::string> description;
  std::optional<std::string> default_filename;
};

constexpr auto wire_shape(wire::type<TemplateFrontMatterInput>) {
  return wire::record<TemplateFrontMatterInput>(
             "TemplateFrontMatterInput", template_files_module, wire::field("name", &TemplateFrontMatterInput::name),
             wire::field("mode", &TemplateFrontMatterInput::mode),
             wire::field("description", &TemplateFrontMatterInput::description),
             wire::field("default_filename", &TemplateFrontMatterInput::default_filename))
      .rename_all(wire::RenameAll::camel_case);
}

}  // namespace kestrane::models
