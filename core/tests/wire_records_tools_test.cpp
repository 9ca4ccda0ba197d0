// The records of projects, recent projects, templates, snapshots, statistics,
// plug-ins, sync, ropes and the assistant on the wire: each reads and writes
// back unchanged.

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
TEST(WireRecordsFiles, EveryProjectAndToolRecordRoundTrips) {
  // This prompt asset is reused below as a list item and as the single memory value, so its nested
  // and standalone forms must match. Its keys tooLarge and notText are camel case, unlike most
  // records here, so each record's own key naming must be kept on the way back.
  const std::string asset =
      R"({"id":"commands/review.md","kind":"command","path":"/p/.kestrane/ai/commands/review.md","name":"review","content":"# R","tooLarge":false,"notText":false})";
  // Each entry pairs one record type's reader-writer with text already in its written form. Widths
  // are probed with 4294967295 (largest unsigned 32-bit), 18446744073709551615 (largest unsigned
  // 64-bit) and -9223372036854775808 (smallest signed 64-bit), and the negative word counts show
  // those fields are signed. Nulls in the plug-in records are written back as null, not dropped.
  // The escaped line break in the viewport text must come back escaped the same way, and the
  // braces in the default file name pass through as plain text.
  const std::pair<kestrane::test::Rewrite, std::string> cases[] = {
      {rewritten_or_error<models::ProjectMeta>, R"({"name":"Book","type":"blog","version":"2"})"},
      {rewritten_or_error<models::OutlineConfig>, R"({"order":["a.md","b/c.md"]})"},
      {rewritten_or_error<models::WritingConfig>, R"({"daily_goal":0,"auto_save_minutes":4294967295})"},
      {rewritten_or_error<commands::RecentProject>,
       R"({"path":"/b","name":"B","last_opened":"2026-01-02T03:04:05Z","pinned":true,"sort_order":-9223372036854775808})"},
      {rewritten_or_error<models::TemplateInfo>,
       R"({"id":"novel","name":"Novel","description":"d","category":"fiction","builtin":true})"},
      {rewritten_or_error<models::TemplateFrontMatterInput>,
       R"({"name":"Daily","mode":"new-file","description":null,"defaultFilename":"{{date}}.md"})"},
      {rewritten_or_error<kestrane::snapshots::SnapshotMeta>,
       R"({"id":"snap-1","name":"n","timestamp":18446744073709551615,"file_count":3,"total_bytes":18446744073709551615})"},
      {rewritten_or_error<kestrane::writing_stats::WritingStatsOverview>,
       R"({"daily":[{"date":"2026-01-02","words_written":-40,"time_minutes":18446744073709551615}],"total_words":7,)"
       R"("chapters":[{"file_name":"a.md","file_path":"/b/a.md","word_count":7}],"streak_days":4294967295,)"
       R"("today_words":-9223372036854775808,"today_minutes":0})"},
      {rewritten_or_error<models::PluginInfo>,
       R"({"id":"wc","name":"Word count","version":"1.0","permissions":["editor:read"],"active":true,)"
       R"("ui":{"type":"panel","entry":"index.html","width":4294967295,"label":"WC","file_extensions":["csv"]},)"
       R"("description":null,"author":"A","icon":null,"builtin":false,"enabled":true})"},
      {rewritten_or_error<models::PluginUiConfig>,
       R"({"type":"editor","entry":"e.html","width":null,"label":null,"file_extensions":null})"},
      {rewritten_or_error<models::RegisteredCommandInfo>, R"({"plugin_id":"wc","command_id":"count","label":"Count"})"},
      {rewritten_or_error<commands::PluginReplacementResult>, R"({"from":18446744073709551615,"to":0,"text":"x"})"},
      {rewritten_or_error<kestrane::sync::SyncConfig>,
       R"({"enabled":true,"webdav_url":"https://dav.example/","username":"u","password":"p","interval_minutes":30})"},
      {rewritten_or_error<commands::SyncConfigMasked>,
       R"({"enabled":false,"webdav_url":"","username":"","password":"****","interval_minutes":30,"password_stored":true})"},
      {rewritten_or_error<kestrane::sync::SyncStatus>,
       R"({"last_sync":null,"files_uploaded":4294967295,"files_downloaded":0,"errors":["e"],"in_progress":false,)"
       R"("changed":["/p/a.md"],"conflicts":[{"path":"a.md","copy":"a.conflict-20261213T224748.md",)"
       R"("copy_made_here":true}]})"},
      {rewritten_or_error<kestrane::rope_document::RopeDocumentMeta>,
       R"({"file_id":"/big.md","total_lines":1,"total_bytes":18446744073709551615})"},
      {rewritten_or_error<kestrane::rope_document::ViewportContent>,
       R"({"text":"a\r\nb","start_line":0,"end_line":2,"total_lines":3})"},
      {rewritten_or_error<commands::AiSessionFile>,
       R"({"id":"abc","kind":"agent","path":"/p/.kestrane/ai/sessions/agent-abc.json","updatedAt":18446744073709551615})"},
      {rewritten_or_error<commands::AiPromptAsset>, asset},
      {rewritten_or_error<commands::AiPromptAssets>,
       R"({"commands":[)" + asset + R"(],"skills":[],"memory":)" + asset + "}"},
      {rewritten_or_error<commands::DetectedCli>, R"({"path":"/usr/bin/claude","version":null})"},
  };
  // Every case runs even after a failure. Any text other than the original fails that entry, from
  // a reordered key to a reading error.
  for (const auto& [rewrite, text] : cases) EXPECT_EQ(rewrite(text), text);
}

}  // namespace
