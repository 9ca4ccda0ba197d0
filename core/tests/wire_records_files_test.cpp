#include "commands/ai_files_types.hpp"
#include "commands/claude_bridge_detect_types.hpp"
#include "commands/cli_shim_types.hpp"
#include "commands/file_types.hpp"
#include "commands/plugin_types.hpp"
#include "commands/portable.hpp"
#include "commands/recent_types.hpp"
#include "commands/sync_types.hpp"
#include "menu/menu_types.hpp"
#include "lib/launch/pending_open_types.hpp"
#include "lib/wire/type_schema.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/file_state.hpp"
#include "models/plugin.hpp"
#include "models/project.hpp"
#include "models/settings.hpp"
#include "models/template.hpp"
#include "models/template_file.hpp"
#include "services/file_routing_types.hpp"
#include "services/rope_document_types.hpp"
#include "services/snapshots_types.hpp"
#include "services/sync_types.hpp"
#include "services/writing_stats_types.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;
namespace commands = kestrane::commands;
using wire::Json;

using Rewrite = std::string (*)(std::string_view);

template <class T>
std::string rewritten(std::string_view text) {
  try {
    return wire::to_text(wire::from_text<T>(text));
  } catch (const wire::Error& error) {
    return std::string("error: ") + error.what();
  }
}

struct Case {
  Rewrite rewrite;
  std::string input;
  std::string expected;
};

// Records given every field, nulls where a field may be null, extreme values
// where a width matters: reading and writing back changes nothing.
TEST(WireRecordsFiles, EveryRecordRoundTrips) {
  const std::string pending = R"({"path":"/b/ch1.md","line":4294967295,"col":null})";
  const std::string asset = R"({"id":"commands/review.md","kind":"command","path":"/p/.kestrane/ai/commands/review.md","name":"review","content":"# R"})";
  const std::pair<Rewrite, std::string> cases[] = {
      {rewritten<kestrane::PendingFile>, pending},
      {rewritten<kestrane::CliOpenPayload>,
       R"({"files":[)" + pending + R"(],"folders":["/b"],"force_new_window":true,"target_label":"kestrane-2"})"},
      {rewritten<kestrane::menu::RecentEntry>, R"({"name":"Book","path":"/home/a/Book"})"},
      {rewritten<commands::PortableModeInfo>, R"({"enabled":true,"data_root":"/opt/k/data"})"},
      {rewritten<models::FileEntry>,
       R"({"name":"a","path":"/a","is_dir":false,"size":18446744073709551615,"mtime":-1,"ctime":null})"},
      {rewritten<commands::SearchMatch>,
       R"({"file_path":"/b/a.md","file_name":"a.md","line_number":18446744073709551615,"line_text":"x","match_start":0,"match_end":1})"},
      {rewritten<kestrane::file_routing::RouteResult>, R"({"winner_label":"main"})"},
      {rewritten<kestrane::file_routing::RouteResult>, R"({"winner_label":null})"},
      {rewritten<commands::CliShimStatus>,
       R"({"install_path":"/usr/local/bin/kestrane","installed":true,"up_to_date":false,"source_path":"/opt/k/shim"})"},
      {rewritten<models::ViewConfig>,
       R"({"sort_mode":"name","show_hidden_files":true,"wrap_file_names":false,"sidebar_font_size":65535})"},
      {rewritten<models::NewFileConfig>,
       R"({"template":"daily","detect_from_folder":true,"auto_rename_from_h1":false,"default_dir":"/d","last_used_dir":"/l"})"},
      {rewritten<models::PluginsConfig>, R"({"enabled":{"a":true,"b":false}})"},
      {rewritten<models::GlobalSettings>,
       R"({"view":{"sort_mode":"mtime"},"new_file":{"last_used_dir":"/l"},"plugins":{"enabled":{"wc":false}},)"
       R"("image_hosts":{"hosts":[{"id":"1","name":"I","provider":"imgur","client_id":"c"}],"active_host_id":"1","auto_on_paste":true},)"
       R"("publish":{"channels":[{"id":"2","name":"M","platform":"medium","token":"t"}]},"pandoc_path":"/usr/bin/pandoc"})"},
      {rewritten<models::ResolvedView>,
       R"({"sort_mode":"name","show_hidden_files":false,"wrap_file_names":true,"sidebar_font_size":13})"},
      {rewritten<models::ResolvedNewFile>,
       R"({"template":"","detect_from_folder":true,"auto_rename_from_h1":true,"default_dir":"/d","last_used_dir":null})"},
      {rewritten<models::ResolvedPlugins>, R"({"enabled":{}})"},
      {rewritten<models::EffectiveSettings>,
       R"({"view":{"sort_mode":"name","show_hidden_files":false,"wrap_file_names":false,"sidebar_font_size":14},)"
       R"("new_file":{"template":"blank","detect_from_folder":false,"auto_rename_from_h1":false,"default_dir":null,"last_used_dir":null},)"
       R"("plugins":{"enabled":{"x":true}},"is_project_scoped":true})"},
      {rewritten<models::ProjectMeta>, R"({"name":"Book","type":"blog","version":"2"})"},
      {rewritten<models::OutlineConfig>, R"({"order":["a.md","b/c.md"]})"},
      {rewritten<models::WritingConfig>, R"({"daily_goal":0,"auto_save_minutes":4294967295})"},
      {rewritten<models::ProjectConfig>,
       R"({"project":{"name":"B","type":"novel","version":"0.1.0"},"outline":{"order":[]},)"
       R"("writing":{"daily_goal":1,"auto_save_minutes":2},"view":{"wrap_file_names":true},"new_file":{"template":"t"},)"
       R"("plugins":{"enabled":{"p":true}},"active_image_host_id":"h"})"},
      {rewritten<commands::RecentProject>,
       R"({"path":"/b","name":"B","last_opened":"2026-01-02T03:04:05Z","pinned":true,"sort_order":-9223372036854775808})"},
      {rewritten<models::TemplateInfo>,
       R"({"id":"novel","name":"Novel","description":"d","category":"fiction","builtin":true})"},
      {rewritten<models::TemplateFrontMatterInput>,
       R"({"name":"Daily","mode":"new-file","description":null,"defaultFilename":"{{date}}.md"})"},
      {rewritten<kestrane::snapshots::SnapshotMeta>,
       R"({"id":"snap-1","name":"n","timestamp":18446744073709551615,"file_count":3,"total_bytes":18446744073709551615})"},
      {rewritten<kestrane::writing_stats::WritingStatsOverview>,
       R"({"daily":[{"date":"2026-01-02","words_written":-40,"time_minutes":18446744073709551615}],"total_words":7,)"
       R"("chapters":[{"file_name":"a.md","file_path":"/b/a.md","word_count":7}],"streak_days":4294967295,)"
       R"("today_words":-9223372036854775808,"today_minutes":0})"},
      {rewritten<models::PluginInfo>,
       R"({"id":"wc","name":"Word count","version":"1.0","permissions":["editor:read"],"active":true,)"
       R"("ui":{"type":"panel","entry":"index.html","width":4294967295,"label":"WC","file_extensions":["csv"]},)"
       R"("description":null,"author":"A","icon":null,"builtin":false,"enabled":true})"},
      {rewritten<models::PluginUiConfig>,
       R"({"type":"editor","entry":"e.html","width":null,"label":null,"file_extensions":null})"},
      {rewritten<models::RegisteredCommandInfo>, R"({"plugin_id":"wc","command_id":"count","label":"Count"})"},
      {rewritten<commands::PluginReplacementResult>, R"({"from":18446744073709551615,"to":0,"text":"x"})"},
      {rewritten<kestrane::sync::SyncConfig>,
       R"({"enabled":true,"webdav_url":"https://dav.example/","username":"u","password":"p","interval_minutes":30})"},
      {rewritten<commands::SyncConfigMasked>,
       R"({"enabled":false,"webdav_url":"","username":"","password":"****","interval_minutes":30})"},
      {rewritten<kestrane::sync::SyncStatus>,
       R"({"last_sync":null,"files_uploaded":4294967295,"files_downloaded":0,"errors":["e"],"in_progress":false})"},
      {rewritten<kestrane::rope_document::RopeDocumentMeta>,
       R"({"file_id":"/big.md","total_lines":1,"total_bytes":18446744073709551615})"},
      {rewritten<kestrane::rope_document::ViewportContent>,
       R"({"text":"a\r\nb","start_line":0,"end_line":2,"total_lines":3})"},
      {rewritten<commands::AiSessionFile>,
       R"({"id":"abc","kind":"agent","path":"/p/.kestrane/ai/sessions/agent-abc.json","updatedAt":18446744073709551615})"},
      {rewritten<commands::AiPromptAsset>, asset},
      {rewritten<commands::AiPromptAssets>, R"({"commands":[)" + asset + R"(],"skills":[],"memory":)" + asset + "}"},
      {rewritten<commands::DetectedCli>, R"({"path":"/usr/bin/claude","version":null})"},
  };
  for (const auto& [rewrite, text] : cases) EXPECT_EQ(rewrite(text), text);
}

TEST(WireRecordsFiles, DefaultsOmissionsAndRenames) {
  const std::string project = R"("project":{"name":"Book","type":"novel","version":"0.1.0"})";
  const Case cases[] = {
      // Absent sections take their defaults; default sections are left out.
      {rewritten<models::ProjectConfig>, R"({"project":{"name":"Book"}})",
       "{" + project + R"(,"outline":{"order":[]},"writing":{"daily_goal":2000,"auto_save_minutes":5}})"},
      {rewritten<models::ProjectConfig>,
       R"({"project":{"name":"Book"},"view":{},"new_file":{"template":null},"plugins":{"enabled":{}},"active_image_host_id":null})",
       "{" + project + R"(,"outline":{"order":[]},"writing":{"daily_goal":2000,"auto_save_minutes":5}})"},
      {rewritten<models::ProjectConfig>, R"({"outline":{}})", "error: missing field `project`"},
      {rewritten<models::ProjectMeta>, R"({"version":"1"})", "error: missing field `name`"},
      // Each writing key takes its own default.
      {rewritten<models::WritingConfig>, "{}", R"({"daily_goal":2000,"auto_save_minutes":5})"},
      {rewritten<models::WritingConfig>, R"({"daily_goal":500})", R"({"daily_goal":500,"auto_save_minutes":5})"},
      {rewritten<models::WritingConfig>, R"({"auto_save_minutes":0})", R"({"daily_goal":2000,"auto_save_minutes":0})"},
      // The in-memory names of renamed fields are no keys on the wire.
      {rewritten<models::ProjectMeta>, R"({"name":"B","project_type":"blog"})",
       R"({"name":"B","type":"novel","version":"0.1.0"})"},
      {rewritten<models::PluginUiConfig>, R"({"ui_type":"panel","entry":"i.html"})", "error: missing field `type`"},
      {rewritten<models::PluginUiConfig>, R"({"type":"panel","entry":"i.html"})",
       R"({"type":"panel","entry":"i.html","width":null,"label":null,"file_extensions":null})"},
      {rewritten<models::NewFileConfig>, R"({"template_name":"x"})", "{}"},
      {rewritten<models::GlobalSettings>, "{}",
       R"({"view":{},"new_file":{},"plugins":{"enabled":{}},"image_hosts":{"hosts":[],"auto_on_paste":false},"publish":{"channels":[]}})"},
      {rewritten<models::GlobalSettings>, R"({"pandoc_path":null})",
       R"({"view":{},"new_file":{},"plugins":{"enabled":{}},"image_hosts":{"hosts":[],"auto_on_paste":false},"publish":{"channels":[]}})"},
      {rewritten<models::ViewConfig>, R"({"sort_mode":null,"show_hidden_files":null})", "{}"},
      {rewritten<models::OutlineConfig>, "{}", R"({"order":[]})"},
      {rewritten<models::PluginsConfig>, "{}", R"({"enabled":{}})"},
      {rewritten<models::ResolvedPlugins>, "{}", "error: missing field `enabled`"},
      {rewritten<commands::RecentProject>, R"({"path":"/b","name":"B","last_opened":"t"})",
       R"({"path":"/b","name":"B","last_opened":"t","pinned":false,"sort_order":null})"},
      {rewritten<commands::RecentProject>, R"({"name":"B","last_opened":"t"})", "error: missing field `path`"},
      // Sync settings have no defaults at all.
      {rewritten<kestrane::sync::SyncConfig>, R"({"enabled":true,"webdav_url":"u","username":"n","password":"p"})",
       "error: missing field `interval_minutes`"},
      // Nullable fields without an omission rule read a missing key as null and write null.
      {rewritten<kestrane::PendingFile>, R"({"path":"a.md"})", R"({"path":"a.md","line":null,"col":null})"},
      {rewritten<commands::AiPromptAssets>, R"({"commands":[],"skills":[]})", R"({"commands":[],"skills":[],"memory":null})"},
      {rewritten<commands::DetectedCli>, R"({"path":"/c"})", R"({"path":"/c","version":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
}

TEST(WireRecordsFiles, CamelCaseRecordsAndKebabCaseEnumerations) {
  const Case cases[] = {
      {rewritten<models::TemplateFrontMatterInput>, R"({"mode":"insert","name":"N","extra":1})",
       R"({"name":"N","mode":"insert","description":null,"defaultFilename":null})"},
      {rewritten<models::TemplateFrontMatterInput>, R"({"name":"N","mode":"insert","default_filename":"x.md"})",
       R"({"name":"N","mode":"insert","description":null,"defaultFilename":null})"},
      {rewritten<models::TemplateFrontMatterInput>, R"({"mode":"new-file"})", "error: missing field `name`"},
      {rewritten<models::TemplateFrontMatterInput>, R"({"name":"N","mode":"NewFile"})",
       "error: unknown variant `NewFile`, expected `insert` or `new-file`"},
      {rewritten<commands::AiSessionFile>, R"({"id":"a","kind":"talk","path":"/p","updated_at":5})",
       R"({"id":"a","kind":"talk","path":"/p","updatedAt":null})"},
      {rewritten<commands::AiSessionFile>, R"({"id":"a","kind":"Talk","path":"/p"})",
       "error: unknown variant `Talk`, expected `talk` or `agent`"},
      {rewritten<commands::AiSessionFile>, R"({"id":"a","kind":"talk","path":"/p","updatedAt":-1})",
       "error: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
  EXPECT_EQ(wire::to_text(models::TemplateSource::bundled), R"("bundled")");
  EXPECT_EQ(wire::to_text(commands::AiSessionKind::agent), R"("agent")");
}

TEST(WireRecordsFiles, IntegersKeepTheirDeclaredWidths) {
  const Case cases[] = {
      {rewritten<models::ViewConfig>, R"({"sidebar_font_size":65536})", "error: invalid value: integer `65536`, expected u16"},
      {rewritten<models::WritingConfig>, R"({"daily_goal":-1})", "error: invalid value: integer `-1`, expected u32"},
      {rewritten<models::WritingConfig>, R"({"daily_goal":2000.0})", "error: invalid type: floating point `2000.0`, expected u32"},
      {rewritten<models::PluginUiConfig>, R"({"type":"t","entry":"e","width":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {rewritten<kestrane::PendingFile>, R"({"path":"a","line":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {rewritten<kestrane::writing_stats::DailyStats>, R"({"date":"d","words_written":-5,"time_minutes":-5})",
       "error: invalid value: integer `-5`, expected u64"},
      {rewritten<commands::RecentProject>, R"({"path":"/b","name":"B","last_opened":"t","sort_order":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
}

TEST(WireRecordsFiles, MenuLabelsNeedEveryKeyInDeclaredOrder) {
  const auto& names = wire::field_wire_names<kestrane::menu::MenuLabels>();
  ASSERT_EQ(names.size(), 54u);
  EXPECT_EQ(names.front(), "file_menu");
  EXPECT_EQ(names[29], "simplified_to_traditional");
  EXPECT_EQ(names[42], "check_for_updates");
  EXPECT_EQ(names[43], "quit");
  EXPECT_EQ(names.back(), "fullscreen");

  Json labels = Json::object();
  Json camel = Json::object();
  for (const auto& name : names) {
    labels[name] = "“" + name + "”";
    camel[wire::camel_case_key(name)] = name;
  }
  labels["extra"] = Json::array();
  const auto read = wire::decode<kestrane::menu::MenuLabels>(labels);
  EXPECT_EQ(read.simplified_to_traditional, "“simplified_to_traditional”");
  EXPECT_EQ(read.check_for_updates, "“check_for_updates”");

  labels.erase("check_for_updates");
  labels.erase("file_menu");
  EXPECT_EQ(rewritten<kestrane::menu::MenuLabels>(wire::write_compact(labels)), "error: missing field `file_menu`");
  EXPECT_EQ(rewritten<kestrane::menu::MenuLabels>(wire::write_compact(camel)), "error: missing field `file_menu`");
  EXPECT_EQ(rewritten<kestrane::menu::RecentEntry>("{}"), "error: missing field `name`");
}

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

  std::vector<std::string> paths;
  for (const auto& record : schema.records()) paths.push_back(record["path"].get<std::string>());
  const std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), paths.size());
  const std::set<std::string> ours{
      "kestrane_lib::PendingFile", "kestrane_lib::CliOpenPayload", "kestrane_lib::menu::MenuLabels",
      "kestrane_lib::menu::RecentEntry", "kestrane_lib::commands::portable::PortableModeInfo",
      "kestrane_lib::commands::file::SearchMatch", "kestrane_lib::commands::cli_shim::CliShimStatus",
      "kestrane_lib::commands::recent::RecentProject", "kestrane_lib::commands::plugin::PluginReplacementResult",
      "kestrane_lib::commands::template_files::TemplateFileSummary",
      "kestrane_lib::commands::template_files::TemplateSource", "kestrane_lib::commands::template_files::TemplateFile",
      "kestrane_lib::commands::template_files::TemplateMode",
      "kestrane_lib::commands::template_files::TemplateFrontMatterInput",
      "kestrane_lib::commands::sync::SyncConfigMasked", "kestrane_lib::commands::claude_bridge::DetectedCli",
      "kestrane_lib::commands::ai_files::AiSessionFile", "kestrane_lib::commands::ai_files::AiSessionKind",
      "kestrane_lib::commands::ai_files::AiPromptAssets", "kestrane_lib::commands::ai_files::AiPromptAsset",
      "kestrane_lib::models::settings::GlobalSettings", "kestrane_lib::models::settings::ViewConfig",
      "kestrane_lib::models::settings::NewFileConfig", "kestrane_lib::models::settings::PluginsConfig",
      "kestrane_lib::models::settings::EffectiveSettings", "kestrane_lib::models::settings::ResolvedView",
      "kestrane_lib::models::settings::ResolvedNewFile", "kestrane_lib::models::settings::ResolvedPlugins",
      "kestrane_lib::models::project::ProjectConfig", "kestrane_lib::models::project::ProjectMeta",
      "kestrane_lib::models::project::OutlineConfig", "kestrane_lib::models::project::WritingConfig",
      "kestrane_lib::models::template::TemplateInfo", "kestrane_lib::models::plugin::PluginInfo",
      "kestrane_lib::models::plugin::PluginUiConfig", "kestrane_lib::models::plugin::RegisteredCommandInfo",
      "kestrane_lib::models::file_state::FileEntry", "kestrane_lib::services::writing_stats::WritingStatsOverview",
      "kestrane_lib::services::writing_stats::ChapterStats", "kestrane_lib::services::writing_stats::DailyStats",
      "kestrane_lib::services::snapshots::SnapshotMeta", "kestrane_lib::services::sync::SyncStatus",
      "kestrane_lib::services::sync::SyncConfig", "kestrane_lib::services::rope_document::RopeDocumentMeta",
      "kestrane_lib::services::rope_document::ViewportContent", "kestrane_lib::services::file_routing::RouteResult",
  };
  std::set<std::string> reached = distinct;
  for (const char* module : {"kestrane_lib::models::image_host::", "kestrane_lib::models::publish::"}) {
    std::erase_if(reached, [&](const std::string& path) { return path.starts_with(module); });
  }
  EXPECT_EQ(reached, ours);
  // The first types entered are the payload of a second launch and its files.
  EXPECT_EQ(paths[0], "kestrane_lib::CliOpenPayload");
  EXPECT_EQ(paths[1], "kestrane_lib::PendingFile");
}

TEST(WireRecordsFiles, SchemaDescribesTheUnusualRules) {
  wire::TypeSchema schema;
  schema.add<models::ProjectConfig>();
  schema.add<models::GlobalSettings>();
  schema.add<models::PluginInfo>();
  schema.add<commands::AiSessionFile>();
  schema.add<commands::SearchMatch>();
  schema.add<kestrane::writing_stats::DailyStats>();
  const auto field = [&](std::string_view path, std::size_t index) -> const Json& {
    return schema.find(path)->at("fields").at(index);
  };

  const Json& view = field("kestrane_lib::models::project::ProjectConfig", 3);
  EXPECT_EQ(view["omit_when"], "is_default_view");
  EXPECT_EQ(view["default"], true);
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 4)["omit_when"], "is_default_new_file");
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 5)["omit_when"], "is_default_plugins");
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 6)["omit_when"], "is_null");
  EXPECT_EQ(field("kestrane_lib::models::project::ProjectConfig", 0)["default"], false);

  const Json& type = field("kestrane_lib::models::project::ProjectMeta", 1);
  EXPECT_EQ(wire::write_compact(Json{type["name"], type["wire_name"], type["rename"]}), R"(["project_type","type","type"])");
  const Json& ui_type = field("kestrane_lib::models::plugin::PluginUiConfig", 0);
  EXPECT_EQ(wire::write_compact(Json{ui_type["name"], ui_type["wire_name"], ui_type["rename"]}), R"(["ui_type","type","type"])");
  const Json& template_key = field("kestrane_lib::models::settings::NewFileConfig", 0);
  EXPECT_EQ(wire::write_compact(Json{template_key["name"], template_key["rename"]}), R"(["template",null])");

  EXPECT_EQ(field("kestrane_lib::models::settings::ViewConfig", 3)["type"]["inner"]["name"], "uint16");
  EXPECT_EQ(field("kestrane_lib::models::project::WritingConfig", 0)["type"]["name"], "uint32");
  EXPECT_EQ(field("kestrane_lib::commands::file::SearchMatch", 2)["type"]["name"], "uint64");
  EXPECT_EQ(field("kestrane_lib::services::writing_stats::DailyStats", 1)["type"]["name"], "int64");
  EXPECT_EQ(wire::write_compact(field("kestrane_lib::models::plugin::PluginUiConfig", 4)["type"]),
            R"({"kind":"nullable","inner":{"kind":"list","items":{"kind":"primitive","name":"string"}}})");

  const Json& session = *schema.find("kestrane_lib::commands::ai_files::AiSessionFile");
  EXPECT_EQ(session["rename_all"], "camelCase");
  EXPECT_EQ(session["fields"][3]["wire_name"], "updatedAt");
  EXPECT_EQ(schema.find("kestrane_lib::commands::ai_files::AiSessionKind")->at("rename_all"), "kebab-case");

  EXPECT_EQ(schema.find("kestrane_lib::models::settings::GlobalSettings")->at("doc"),
            " Shape written to `~/.kestrane/settings.json`.");
  EXPECT_EQ(schema.find("kestrane_lib::models::settings::PluginsConfig")->at("doc"),
            " Per-plugin enable flags.\n Project-level map stores only entries that differ from the global default.");
}

}  // namespace
