// The records of many command groups in the type schema: each once under its
// module, with the rules that are out of the ordinary.

#include "commands/ai_files_types.hpp"
#include "commands/claude_bridge_detect_types.hpp"
#include "commands/cli_shim_types.hpp"
#include "commands/file_records.hpp"
#include "commands/plugin_types.hpp"
#include "commands/portable.hpp"
#include "commands/recent_types.hpp"
#include "commands/sync_types.hpp"
#include "menu/menu_types.hpp"
#include "launch/pending_open_types.hpp"
#include "lib/wire/type_schema.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/file_state.hpp"
#include "models/plugin.hpp"
#include "models/project.hpp"
#include "models/settings.hpp"
#include "models/template.hpp"
#include "models/template_file.hpp"
#include "services/opening/file_routing_types.hpp"
#include "services/rope/rope_document_types.hpp"
#include "services/snapshots/snapshots_types.hpp"
#include "services/sync/sync_types.hpp"
#include "services/stats/writing_stats_types.hpp"
#include "support/wire_rewrite.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;
namespace commands = kestrane::commands;
using kestrane::test::RewriteCase;
using kestrane::test::rewritten_or_error;
using wire::Json;

// Types are entered either directly with add or through a vector or optional with describe.
// Records that are never named here, such as TemplateSource, AiPromptAsset, ChapterStats,
// SyncConflict and ResolvedView, still show up in the expected set, so adding a type also records
// the types that its fields reach.
TEST(WireRecordsFiles, SchemaHoldsEachTypeOnceUnderItsModule) {
  wire::TypeSchema schema;
  schema.add<kestrane::CliOpenPayload>();
  schema.describe<std::vector<kestrane::PendingFile>>();
  schema.add<kestrane::menu::MenuLabels>();
  schema.describe<std::vector<kestrane::menu::RecentEntry>>();
  schema.add<commands::PortableModeInfo>();
  schema.describe<std::vector<commands::SearchMatch>>();
  schema.add<commands::CliShimStatus>();
  schema.describe<std::vector<commands::RecentProject>>();
  schema.describe<std::vector<commands::PluginReplacementResult>>();
  schema.add<models::TemplateFrontMatterInput>();
  schema.add<models::TemplateFile>();
  schema.add<commands::SyncConfigMasked>();
  schema.describe<std::optional<commands::DetectedCli>>();
  schema.describe<std::vector<commands::AiSessionFile>>();
  schema.add<commands::AiPromptAssets>();
  schema.add<models::GlobalSettings>();
  schema.describe<std::optional<models::ViewConfig>>();
  schema.add<models::EffectiveSettings>();
  schema.describe<std::optional<models::ProjectConfig>>();
  schema.describe<std::vector<models::TemplateInfo>>();
  schema.describe<std::vector<models::PluginInfo>>();
  schema.describe<std::vector<models::RegisteredCommandInfo>>();
  schema.describe<std::vector<models::FileEntry>>();
  schema.add<kestrane::writing_stats::WritingStatsOverview>();
  schema.describe<std::vector<kestrane::snapshots::SnapshotMeta>>();
  schema.add<kestrane::sync::SyncStatus>();
  schema.add<kestrane::sync::SyncConfig>();
  schema.add<kestrane::rope_document::RopeDocumentMeta>();
  schema.add<kestrane::rope_document::ViewportContent>();
  schema.add<kestrane::file_routing::RouteResult>();

  // Each record carries its "path", and paths keep the order in which records were entered; the
  // checks of paths[0] and paths[1] below rely on this order.
  std::vector<std::string> paths;
  for (const auto& record : schema.records()) paths.push_back(record["path"].get<std::string>());
  const std::set<std::string> distinct(paths.begin(), paths.end());
  // Equal sizes mean no path was recorded twice, even though several types are reached more than
  // once. ViewConfig, for example, is a field of GlobalSettings, is described as an optional, and
  // is resolved by EffectiveSettings.
  EXPECT_EQ(distinct.size(), paths.size());
  // Paths use the kestrane_lib module prefix and not the C++ namespace.
  // models::TemplateFrontMatterInput, for example, is listed under commands::template_files, so a
  // wrong expected path points to a module name and not to the include.
  const std::set<std::string> ours{
      "kestrane_lib::PendingFile",
      "kestrane_lib::CliOpenPayload",
      "kestrane_lib::menu::MenuLabels",
      "kestrane_lib::menu::RecentEntry",
      "kestrane_lib::commands::portable::PortableModeInfo",
      "kestrane_lib::commands::file::SearchMatch",
      "kestrane_lib::commands::cli_shim::CliShimStatus",
      "kestrane_lib::commands::recent::RecentProject",
      "kestrane_lib::commands::plugin::PluginReplacementResult",
      "kestrane_lib::commands::template_files::TemplateFileSummary",
      "kestrane_lib::commands::template_files::TemplateSource",
      "kestrane_lib::commands::template_files::TemplateFile",
      "kestrane_lib::commands::template_files::TemplateMode",
      "kestrane_lib::commands::template_files::TemplateFrontMatterInput",
      "kestrane_lib::commands::sync::SyncConfigMasked",
      "kestrane_lib::commands::claude_bridge::DetectedCli",
      "kestrane_lib::commands::ai_files::AiSessionFile",
      "kestrane_lib::commands::ai_files::AiSessionKind",
      "kestrane_lib::commands::ai_files::AiPromptAssets",
      "kestrane_lib::commands::ai_files::AiPromptAsset",
      "kestrane_lib::models::settings::GlobalSettings",
      "kestrane_lib::models::settings::ViewConfig",
      "kestrane_lib::models::settings::NewFileConfig",
      "kestrane_lib::models::settings::PluginsConfig",
      "kestrane_lib::models::settings::EffectiveSettings",
      "kestrane_lib::models::settings::ResolvedView",
      "kestrane_lib::models::settings::ResolvedNewFile",
      "kestrane_lib::models::settings::ResolvedPlugins",
      "kestrane_lib::models::project::ProjectConfig",
      "kestrane_lib::models::project::ProjectMeta",
      "kestrane_lib::models::project::OutlineConfig",
      "kestrane_lib::models::project::WritingConfig",
      "kestrane_lib::models::template::TemplateInfo",
      "kestrane_lib::models::plugin::PluginInfo",
      "kestrane_lib::models::plugin::PluginUiConfig",
      "kestrane_lib::models::plugin::RegisteredCommandInfo",
      "kestrane_lib::models::file_state::FileEntry",
      "kestrane_lib::services::writing_stats::WritingStatsOverview",
      "kestrane_lib::services::writing_stats::ChapterStats",
      "kestrane_lib::services::writing_stats::DailyStats",
      "kestrane_lib::services::snapshots::SnapshotMeta",
      "kestrane_lib::services::sync::SyncStatus",
      "kestrane_lib::services::sync::SyncConflict",
      "kestrane_lib::services::sync::SyncConfig",
      "kestrane_lib::services::rope_document::RopeDocumentMeta",
      "kestrane_lib::services::rope_document::ViewportContent",
      "kestrane_lib::services::file_routing::RouteResult",
  };
  // Records under the image host, publish and ai settings modules are removed by prefix, so the
  // records the settings reach there need not be listed one by one.
  std::set<std::string> reached = distinct;
  for (const char* module : {"kestrane_lib::models::image_host::", "kestrane_lib::models::publish::",
                             "kestrane_lib::models::ai_settings::"}) {
    std::erase_if(reached, [&](const std::string& path) { return path.starts_with(module); });
  }
  // Set equality fails in both directions: when a listed record was not reached, and when a record
  // was reached but is not listed.
  EXPECT_EQ(reached, ours);
  // The first types entered are the payload of a second launch and its files.
  EXPECT_EQ(paths[0], "kestrane_lib::CliOpenPayload");
  EXPECT_EQ(paths[1], "kestrane_lib::PendingFile");
}

// The six added roots also bring in ProjectMeta, PluginUiConfig, NewFileConfig, ViewConfig and
// WritingConfig through their fields, and the checks below look each of them up by path.
TEST(WireRecordsFiles, SchemaDescribesTheUnusualRules) {
  wire::TypeSchema schema;
  schema.add<models::ProjectConfig>();
  schema.add<models::GlobalSettings>();
  schema.add<models::PluginInfo>();
  schema.add<commands::AiSessionFile>();
  schema.add<commands::SearchMatch>();
  schema.add<kestrane::writing_stats::DailyStats>();
  // The at calls throw when the fields key is missing or the index is past the end, so a wrong
  // index stops the test instead of comparing some unrelated value.
  const auto field = [&](std::string_view path, std::size_t index) -> const Json& {
    return schema.find(path)->at("fields").at(index);
  };

  // The fields of ProjectConfig are project, outline, writing, view, new_file, plugins and
  // active_image_host_id, in that order, which matches the key order of the rewritten output.
  // Fields 3 to 6 carry the rules that drop them when they hold their default value or are null.
  const Json& view = field("kestrane_lib::models::project::ProjectConfig", 3);
  EXPECT_EQ(view["omit_when"], "is_default_view");
  EXPECT_EQ(view["default"], true);
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 4)["omit_when"], "is_default_new_file");
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 5)["omit_when"], "is_default_plugins");
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 6)["omit_when"], "is_null");
  // Field 0, project, has no default, which is why a config without a project key fails with
  // "missing field `project`".
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 0)["default"], false);

  // The in-memory name project_type is renamed to the wire key "type", so on input only "type" is
  // read and project_type is ignored, as the defaults test shows.
  const Json& type = field("kestrane_lib::models::project::ProjectMeta", 1);
  EXPECT_EQ(wire::write_compact(Json{type["name"], type["wire_name"], type["rename"]}),
            R"(["project_type","type","type"])");
  const Json& ui_type = field("kestrane_lib::models::plugin::PluginUiConfig", 0);
  EXPECT_EQ(wire::write_compact(Json{ui_type["name"], ui_type["wire_name"], ui_type["rename"]}),
            R"(["ui_type","type","type"])");
  // A null rename means the wire key stays "template", the same as the field name.
  const Json& template_key = field("kestrane_lib::models::settings::NewFileConfig", 0);
  EXPECT_EQ(wire::write_compact(Json{template_key["name"], template_key["rename"]}), R"(["template",null])");

  // Field 3 of ViewConfig is nullable, so its width sits under inner. The u16 found there is why a
  // sidebar font size of 65536 is refused.
  EXPECT_EQ(field("kestrane_lib::models::settings::ViewConfig", 3)["type"]["inner"]["name"], "uint16");
  EXPECT_EQ(field("kestrane_lib::models::project::WritingConfig", 0)["type"]["name"], "uint32");
  EXPECT_EQ(field("kestrane_lib::commands::file::SearchMatch", 2)["type"]["name"], "uint64");
  EXPECT_EQ(field("kestrane_lib::services::writing_stats::DailyStats", 1)["type"]["name"], "int64");
  // Field 4 of PluginUiConfig, file_extensions, is a nullable list of strings, which is why it is
  // written as null when missing.
  EXPECT_EQ(wire::write_compact(field("kestrane_lib::models::plugin::PluginUiConfig", 4)["type"]),
            R"({"kind":"nullable","inner":{"kind":"list","items":{"kind":"primitive","name":"string"}}})");

  // The record's camelCase rule shows up in each field's wire name: field 3 is written as
  // updatedAt, the only key the rules test reads for that field.
  const Json& session = *schema.find("kestrane_lib::commands::ai_files::AiSessionFile");
  EXPECT_EQ(session["rename_all"], "camelCase");
  EXPECT_EQ(session["fields"][3]["wire_name"], "updatedAt");
  EXPECT_EQ(schema.find("kestrane_lib::commands::ai_files::AiSessionKind")->at("rename_all"), "kebab-case");

  // Doc text keeps the leading space of each source line and joins lines with a newline.
  EXPECT_EQ(schema.find("kestrane_lib::models::settings::GlobalSettings")->at("doc"),
            " Shape written to `~/.kestrane/settings.json`.");
  EXPECT_EQ(schema.find("kestrane_lib::models::settings::PluginsConfig")->at("doc"),
            " Per-plugin enable flags.\n Project-level map stores only entries that differ from the global default.");
}

}  // namespace
