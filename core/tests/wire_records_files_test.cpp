// The records of start-up, the menu, files, settings and the project file on
// the wire: each reads and writes back unchanged.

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

// Records given every field, nulls where a field may be null, extreme values
// where a width matters: reading and writing back changes nothing.
TEST(WireRecordsFiles, EveryFileAndSettingsRecordRoundTrips) {
  // This pending-open record is reused below as the only item of the payload's files list, so the
  // nested record must come back as the same text it gives on its own. 4294967295 is the largest
  // unsigned 32-bit value, so the line survives only if its field is at least that wide. The null
  // column checks that a nullable key is written back as null rather than dropped.
  const std::string pending = R"({"path":"/b/ch1.md","line":4294967295,"col":null})";
  // Each entry pairs the reader-writer for one record type with that record's text. The text is
  // already in its written form, keys in declared order, so reading and writing back must give it
  // unchanged. The route result is listed twice to cover both a set label and a null one. The
  // global settings give only some keys in each nested section, so those sections leave absent
  // keys out, while the resolved and effective records write every key and use null where a value
  // is absent. Widths are probed with 18446744073709551615 (largest unsigned 64-bit), -1 and 65535
  // (largest unsigned 16-bit).
  const std::pair<kestrane::test::Rewrite, std::string> cases[] = {
      {rewritten_or_error<kestrane::PendingFile>, pending},
      {rewritten_or_error<kestrane::CliOpenPayload>,
       R"({"files":[)" + pending + R"(],"folders":["/b"],"force_new_window":true,"target_label":"kestrane-2"})"},
      {rewritten_or_error<kestrane::menu::RecentEntry>, R"({"name":"Book","path":"/home/a/Book"})"},
      {rewritten_or_error<commands::PortableModeInfo>, R"({"enabled":true,"data_root":"/opt/k/data"})"},
      {rewritten_or_error<models::FileEntry>,
       R"({"name":"a","path":"/a","is_dir":false,"size":18446744073709551615,"mtime":-1,"ctime":null})"},
      {rewritten_or_error<commands::SearchMatch>,
       R"({"file_path":"/b/a.md","file_name":"a.md","line_number":18446744073709551615,"line_text":"x","match_start":0,"match_end":1})"},
      {rewritten_or_error<kestrane::file_routing::RouteResult>, R"({"winner_label":"main"})"},
      {rewritten_or_error<kestrane::file_routing::RouteResult>, R"({"winner_label":null})"},
      {rewritten_or_error<commands::CliShimStatus>,
       R"({"install_path":"/usr/local/bin/kestrane","installed":true,"up_to_date":false,"source_path":"/opt/k/shim"})"},
      {rewritten_or_error<models::ViewConfig>,
       R"({"sort_mode":"name","show_hidden_files":true,"wrap_file_names":false,"sidebar_font_size":65535})"},
      {rewritten_or_error<models::NewFileConfig>,
       R"({"template":"daily","detect_from_folder":true,"auto_rename_from_h1":false,"default_dir":"/d","last_used_dir":"/l"})"},
      {rewritten_or_error<models::PluginsConfig>, R"({"enabled":{"a":true,"b":false}})"},
      {rewritten_or_error<models::GlobalSettings>,
       R"({"view":{"sort_mode":"mtime"},"new_file":{"last_used_dir":"/l"},"plugins":{"enabled":{"wc":false}},)"
       R"("image_hosts":{"hosts":[{"id":"1","name":"I","provider":"imgur","client_id":"c"}],"active_host_id":"1","auto_on_paste":true},)"
       R"("publish":{"channels":[{"id":"2","name":"M","platform":"medium","token":"t"}]},"pandoc_path":"/usr/bin/pandoc"})"},
      {rewritten_or_error<models::ResolvedView>,
       R"({"sort_mode":"name","show_hidden_files":false,"wrap_file_names":true,"sidebar_font_size":13})"},
      {rewritten_or_error<models::ResolvedNewFile>,
       R"({"template":"","detect_from_folder":true,"auto_rename_from_h1":true,"default_dir":"/d","last_used_dir":null})"},
      {rewritten_or_error<models::ResolvedPlugins>, R"({"enabled":{}})"},
      {rewritten_or_error<models::EffectiveSettings>,
       R"({"view":{"sort_mode":"name","show_hidden_files":false,"wrap_file_names":false,"sidebar_font_size":14},)"
       R"("new_file":{"template":"blank","detect_from_folder":false,"auto_rename_from_h1":false,"default_dir":null,"last_used_dir":null},)"
       R"("plugins":{"enabled":{"x":true}},"is_project_scoped":true})"},
      {rewritten_or_error<models::ProjectConfig>,
       R"({"project":{"name":"B","type":"novel","version":"0.1.0"},"outline":{"order":[]},)"
       R"("writing":{"daily_goal":1,"auto_save_minutes":2},"view":{"wrap_file_names":true},"new_file":{"template":"t"},)"
       R"("plugins":{"enabled":{"p":true}},"active_image_host_id":"h"})"},
  };
  // Each case is checked on its own, and the loop goes on after a failure. Any result other than
  // the original text fails that entry, whether it is a different key order, a dropped key or a
  // reading error.
  for (const auto& [rewrite, text] : cases) EXPECT_EQ(rewrite(text), text);
}

}  // namespace
