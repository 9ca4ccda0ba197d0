// The records of many command groups on the wire: defaults, omissions and
// renames.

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

// Each case decodes its input text into one record type and encodes the result back as compact
// text, so comparing the output shows which keys took defaults, which were left out and which
// input was refused. For example, `{"project":{"name":"Book"}}` comes back with type "novel",
// version "0.1.0", an empty outline order and writing values 2000 and 5, but with no view,
// new_file, plugins or image host key.
TEST(WireRecordsFiles, DefaultsOmissionsAndRenames) {
  // The expected project section always lists name, type and version in that order, even when the
  // input gives only the name, so keys come out in the record's own order and not the input's.
  const std::string project = R"("project":{"name":"Book","type":"novel","version":"0.1.0"})";
  // A case pairs the rewriter for one type with an input and the exact expected text, or the error
  // text starting with "error: ". In the second ProjectConfig case the empty view, null template,
  // empty enabled map and null host id all equal their defaults, so the output matches the first
  // case. Keys the record does not know, such as project_type, template_name and pandoc_path, are
  // dropped without error, which is why "blog" never replaces the default type "novel".
  // ResolvedPlugins and SyncConfig have no default for a missing key and fail instead.
  const RewriteCase cases[] = {
      // Absent sections take their defaults; default sections are left out.
      {rewritten_or_error<models::ProjectConfig>, R"({"project":{"name":"Book"}})",
       "{" + project + R"(,"outline":{"order":[]},"writing":{"daily_goal":2000,"auto_save_minutes":5}})"},
      {rewritten_or_error<models::ProjectConfig>,
       R"({"project":{"name":"Book"},"view":{},"new_file":{"template":null},"plugins":{"enabled":{}},"active_image_host_id":null})",
       "{" + project + R"(,"outline":{"order":[]},"writing":{"daily_goal":2000,"auto_save_minutes":5}})"},
      {rewritten_or_error<models::ProjectConfig>, R"({"outline":{}})", "error: missing field `project`"},
      {rewritten_or_error<models::ProjectMeta>, R"({"version":"1"})", "error: missing field `name`"},
      // Each writing key takes its own default.
      {rewritten_or_error<models::WritingConfig>, "{}", R"({"daily_goal":2000,"auto_save_minutes":5})"},
      {rewritten_or_error<models::WritingConfig>, R"({"daily_goal":500})",
       R"({"daily_goal":500,"auto_save_minutes":5})"},
      {rewritten_or_error<models::WritingConfig>, R"({"auto_save_minutes":0})",
       R"({"daily_goal":2000,"auto_save_minutes":0})"},
      // The in-memory names of renamed fields are no keys on the wire.
      {rewritten_or_error<models::ProjectMeta>, R"({"name":"B","project_type":"blog"})",
       R"({"name":"B","type":"novel","version":"0.1.0"})"},
      {rewritten_or_error<models::PluginUiConfig>, R"({"ui_type":"panel","entry":"i.html"})",
       "error: missing field `type`"},
      {rewritten_or_error<models::PluginUiConfig>, R"({"type":"panel","entry":"i.html"})",
       R"({"type":"panel","entry":"i.html","width":null,"label":null,"file_extensions":null})"},
      {rewritten_or_error<models::NewFileConfig>, R"({"template_name":"x"})", "{}"},
      {rewritten_or_error<models::GlobalSettings>, "{}",
       R"({"view":{},"new_file":{},"plugins":{"enabled":{}},"image_hosts":{"hosts":[],"auto_on_paste":false},"publish":{"channels":[]}})"},
      {rewritten_or_error<models::GlobalSettings>, R"({"pandoc_path":null})",
       R"({"view":{},"new_file":{},"plugins":{"enabled":{}},"image_hosts":{"hosts":[],"auto_on_paste":false},"publish":{"channels":[]}})"},
      {rewritten_or_error<models::ViewConfig>, R"({"sort_mode":null,"show_hidden_files":null})", "{}"},
      {rewritten_or_error<models::OutlineConfig>, "{}", R"({"order":[]})"},
      {rewritten_or_error<models::PluginsConfig>, "{}", R"({"enabled":{}})"},
      {rewritten_or_error<models::ResolvedPlugins>, "{}", "error: missing field `enabled`"},
      {rewritten_or_error<commands::RecentProject>, R"({"path":"/b","name":"B","last_opened":"t"})",
       R"({"path":"/b","name":"B","last_opened":"t","pinned":false,"sort_order":null})"},
      {rewritten_or_error<commands::RecentProject>, R"({"name":"B","last_opened":"t"})", "error: missing field `path`"},
      // Sync settings have no defaults at all.
      {rewritten_or_error<kestrane::sync::SyncConfig>,
       R"({"enabled":true,"webdav_url":"u","username":"n","password":"p"})", "error: missing field `interval_minutes`"},
      // Nullable fields without an omission rule read a missing key as null and write null.
      {rewritten_or_error<kestrane::PendingFile>, R"({"path":"a.md"})", R"({"path":"a.md","line":null,"col":null})"},
      {rewritten_or_error<commands::AiPromptAssets>, R"({"commands":[],"skills":[]})",
       R"({"commands":[],"skills":[],"memory":null})"},
      {rewritten_or_error<commands::DetectedCli>, R"({"path":"/c"})", R"({"path":"/c","version":null})"},
  };
  // Streaming the input into the failure message tells which of the many cases in the table went
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
}

}  // namespace
