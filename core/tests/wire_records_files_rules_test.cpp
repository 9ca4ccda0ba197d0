// The records of many command groups on the wire: key cases, enumerations,
// integer widths and the menu's labels.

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

// TemplateFrontMatterInput writes camelCase keys and reads its mode from kebab-case variants, so
// "new-file" is accepted and "NewFile" is refused with both allowed spellings listed. The
// snake_case key default_filename is not read and comes back as a null defaultFilename. The
// unknown key "extra" is dropped, and name moves ahead of mode in the output. AiSessionFile works
// the same way: updated_at is ignored, giving a null updatedAt, and the camelCase key is still
// checked as an unsigned 64-bit value, so -1 fails.
TEST(WireRecordsFiles, CamelCaseRecordsAndKebabCaseEnumerations) {
  // Each case holds a rewriter for one type, the input text and the exact output or error text
  // that is expected.
  const RewriteCase cases[] = {
      {rewritten_or_error<models::TemplateFrontMatterInput>, R"({"mode":"insert","name":"N","extra":1})",
       R"({"name":"N","mode":"insert","description":null,"defaultFilename":null})"},
      {rewritten_or_error<models::TemplateFrontMatterInput>,
       R"({"name":"N","mode":"insert","default_filename":"x.md"})",
       R"({"name":"N","mode":"insert","description":null,"defaultFilename":null})"},
      {rewritten_or_error<models::TemplateFrontMatterInput>, R"({"mode":"new-file"})", "error: missing field `name`"},
      {rewritten_or_error<models::TemplateFrontMatterInput>, R"({"name":"N","mode":"NewFile"})",
       "error: unknown variant `NewFile`, expected `insert` or `new-file`"},
      {rewritten_or_error<commands::AiSessionFile>, R"({"id":"a","kind":"talk","path":"/p","updated_at":5})",
       R"({"id":"a","kind":"talk","path":"/p","updatedAt":null})"},
      {rewritten_or_error<commands::AiSessionFile>, R"({"id":"a","kind":"Talk","path":"/p"})",
       "error: unknown variant `Talk`, expected `talk` or `agent`"},
      {rewritten_or_error<commands::AiSessionFile>, R"({"id":"a","kind":"talk","path":"/p","updatedAt":-1})",
       "error: invalid value: integer `-1`, expected u64"},
  };
  // The input is streamed on failure so that a broken case can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
  // A lone enumeration value encodes as a quoted JSON string that uses its wire spelling, with no
  // wrapping object around it.
  EXPECT_EQ(wire::to_text(models::TemplateSource::bundled), R"("bundled")");
  EXPECT_EQ(wire::to_text(commands::AiSessionKind::agent), R"("agent")");
}

// Each value sits one step past the range of its declared type. 65536 is one more than the u16
// maximum of 65535, 4294967296 is 2^32 and one past u32, and 9223372036854775808 is 2^63 and one
// past the i64 maximum. Negative numbers fail for unsigned fields, and 2000.0 fails as a u32 even
// though it is a whole number, because a float is the wrong type.
TEST(WireRecordsFiles, IntegersKeepTheirDeclaredWidths) {
  // DailyStats gives -5 to both counts but the expected text carries only one error, and that
  // error names u64.
  const RewriteCase cases[] = {
      {rewritten_or_error<models::ViewConfig>, R"({"sidebar_font_size":65536})",
       "error: invalid value: integer `65536`, expected u16"},
      {rewritten_or_error<models::WritingConfig>, R"({"daily_goal":-1})",
       "error: invalid value: integer `-1`, expected u32"},
      {rewritten_or_error<models::WritingConfig>, R"({"daily_goal":2000.0})",
       "error: invalid type: floating point `2000.0`, expected u32"},
      {rewritten_or_error<models::PluginUiConfig>, R"({"type":"t","entry":"e","width":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {rewritten_or_error<kestrane::PendingFile>, R"({"path":"a","line":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {rewritten_or_error<kestrane::writing_stats::DailyStats>, R"({"date":"d","words_written":-5,"time_minutes":-5})",
       "error: invalid value: integer `-5`, expected u64"},
      {rewritten_or_error<commands::RecentProject>,
       R"({"path":"/b","name":"B","last_opened":"t","sort_order":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
  };
  // The input is streamed with any failure so that the case can be identified.
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.expected) << c.input;
}

// MenuLabels has no defaults at all, so every one of its 54 keys must be present, and the names
// list keeps the record's declared order.
TEST(WireRecordsFiles, MenuLabelsNeedEveryKeyInDeclaredOrder) {
  // The reference holds each field's wire name in declaration order, so the index checks below pin
  // the positions: simplified_to_traditional is at 29, and check_for_updates and quit follow each
  // other at 42 and 43.
  const auto& names = wire::field_wire_names<kestrane::menu::MenuLabels>();
  ASSERT_EQ(names.size(), 54u);
  EXPECT_EQ(names.front(), "file_menu");
  EXPECT_EQ(names[29], "simplified_to_traditional");
  EXPECT_EQ(names[42], "check_for_updates");
  EXPECT_EQ(names[43], "quit");
  EXPECT_EQ(names.back(), "fullscreen");

  // Two objects are built from the same names. labels uses the snake_case wire keys, and camel
  // uses their camelCase forms to show that those forms are not accepted.
  Json labels = Json::object();
  Json camel = Json::object();
  for (const auto& name : names) {
    // Wrapping each value in curly quotes keeps it distinct from its key, so a decode that read
    // the wrong key would show up in the checks below.
    labels[name] = "“" + name + "”";
    camel[wire::camel_case_key(name)] = name;
  }
  // An unknown key is ignored even when its value is an array rather than a string.
  labels["extra"] = Json::array();
  const auto read = wire::decode<kestrane::menu::MenuLabels>(labels);
  EXPECT_EQ(read.simplified_to_traditional, "“simplified_to_traditional”");
  EXPECT_EQ(read.check_for_updates, "“check_for_updates”");

  // Two keys are removed, but the error names only file_menu, the first missing key in declared
  // order, and not check_for_updates.
  labels.erase("check_for_updates");
  labels.erase("file_menu");
  EXPECT_EQ(rewritten_or_error<kestrane::menu::MenuLabels>(wire::write_compact(labels)),
            "error: missing field `file_menu`");
  // The camelCase object fails on file_menu as well, because "fileMenu" is not read as
  // "file_menu"; single-word keys such as quit are the same in both forms.
  EXPECT_EQ(rewritten_or_error<kestrane::menu::MenuLabels>(wire::write_compact(camel)),
            "error: missing field `file_menu`");
  // RecentEntry also needs its name key, so an empty object is refused.
  EXPECT_EQ(rewritten_or_error<kestrane::menu::RecentEntry>("{}"), "error: missing field `name`");
}

}  // namespace
