/*
 * Tests the TOML record reader, both through the project document and through small records
 * defined here. parse_project_toml and read_toml turn a document into structs; on any rule broken
 * they throw TomlError, whose what() carries a line, column and caret excerpt before the reason,
 * and whose reason() carries the reason alone. Sections may be given as tables or as positional
 * arrays, unknown keys are skipped, and absent keys take their defaults. The local wire_shape
 * overloads describe an enumeration, a tagged variant and a record so the reader can map them.
 */
#include "lib/wire/toml_record.hpp"
#include "models/project.hpp"
#include "models/project_toml.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;

// Only TomlError is caught; any other exception escapes and fails the test.
std::string report_of(std::string_view source) {
  try {
    models::parse_project_toml(source);
    return "<no error>";
  } catch (const wire::TomlError& error) {
    return error.what();
  }
}

// Drops trailing newlines, then returns the text after the last newline: "a\nb\n" gives "b", and a
// report with no newline comes back whole.
std::string last_line(const std::string& report) {
  std::string trimmed = report;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

TEST(TomlRecord, ReportsPointAtTheOffendingValueWithItsLineAndColumn) {
  // "daily_goal = " is 13 characters, so -1 starts at column 14 and gets two carets, one for each
  // of its characters.
  EXPECT_EQ(report_of("[project]\nname = \"x\"\n\n[writing]\ndaily_goal = -1\n"),
            "TOML parse error at line 5, column 14\n"
            "  |\n"
            "5 | daily_goal = -1\n"
            "  |              ^^\n"
            "invalid value: integer `-1`, expected u32");
  // A missing key is reported at its table's header.
  EXPECT_EQ(report_of("[project]\ntype = \"essay\"\n"),
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | [project]\n"
            "  | ^^^^^^^^^\n"
            "missing field `name`");
  // A syntax error comes from the parser, with its place.
  const std::string syntax = report_of("[project]\nname = oops\n");
  EXPECT_TRUE(syntax.starts_with("TOML parse error at line 2, column 8\n")) << syntax;
  // A missing table of the document itself has no place to show.
  EXPECT_EQ(report_of(""), "missing field `project`");
}

TEST(TomlRecord, EveryRuleOfTheReaderFailsTheWholeDocument) {
  struct Case {
    std::string source;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"[project]\nname = 1\n", "invalid type: integer `1`, expected a string"},
      {"[project]\nname = \"x\"\n[writing]\ndaily_goal = 2000.0\n",
       "invalid type: floating point `2000.0`, expected u32"},
      {"[project]\nname = \"x\"\n[writing]\nauto_save_minutes = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"[project]\nname = \"x\"\n[view]\nsidebar_font_size = 65536\n", "invalid value: integer `65536`, expected u16"},
      {"[project]\nname = \"x\"\n[view]\nshow_hidden_files = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"project = \"x\"\n", "invalid type: string \"x\", expected struct ProjectMeta"},
      {"outline = 3\n[project]\nname = \"x\"\n", "invalid type: integer `3`, expected struct OutlineConfig"},
      {"writing = true\n[project]\nname = \"x\"\n", "invalid type: boolean `true`, expected struct WritingConfig"},
      {"[project]\nname = \"x\"\n[outline]\norder = [\"a\", 2]\n", "invalid type: integer `2`, expected a string"},
      {"[project]\nname = \"x\"\n[outline]\norder = \"a\"\n", "invalid type: string \"a\", expected a sequence"},
      {"[project]\nname = \"x\"\n[plugins]\nenabled = [true]\n", "invalid type: sequence, expected a map"},
      {"[project]\nname = \"x\"\n[plugins.enabled]\na = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"active_image_host_id = 1979-05-27\n[project]\nname = \"x\"\n", "invalid type: datetime, expected a string"},
      {"project = []\n", "invalid length 0, expected struct ProjectMeta with 3 elements"},
      {"[project]\nname = \"x\"\nname = \"y\"\n", ""},  // the document itself refuses a repeated key
  };
  for (const auto& c : cases) {
    const std::string report = report_of(c.source);
    EXPECT_TRUE(report.starts_with("TOML parse error at line ")) << c.source << "\n" << report;
    if (!c.reason.empty()) {
      EXPECT_EQ(last_line(report), c.reason) << c.source;
    }
  }
}

// project gives name then type, and its third field, version, keeps its default of "0.1.0"; only
// the first two writing values are checked.
TEST(TomlRecord, SectionsGivenAsArraysAreReadByPosition) {
  const models::ProjectConfig config = models::parse_project_toml(
      "project = [\"Novel\", \"essay\"]\n"
      "writing = [500, 10, \"ignored\", 7]\n"
      "outline = [[\"a.md\", \"b.md\"]]\n");
  EXPECT_EQ(config.project.name, "Novel");
  EXPECT_EQ(config.project.project_type, "essay");
  EXPECT_EQ(config.project.version, "0.1.0");
  EXPECT_EQ(config.writing.daily_goal, 500u);
  EXPECT_EQ(config.writing.auto_save_minutes, 10u);
  EXPECT_EQ(config.outline.order, (std::vector<std::string>{"a.md", "b.md"}));
}

// Keys are case-sensitive, so NAME is skipped; the type and auto_save_minutes default to "novel"
// and 5.
TEST(TomlRecord, UnknownKeysAreSkippedAtEveryLevelAndAbsentKeysTakeTheirDefaults) {
  const models::ProjectConfig config = models::parse_project_toml(
      "stray = { deep = [1, 2] }\n"
      "[project]\nname = \"N\"\nNAME = \"case counts\"\n"
      "[writing]\ndaily_goal = 500\nextra = 1\n"
      "[view]\nsort_mode = \"name-desc\"\nunknown = true\n"
      "[plugins]\nnote = \"x\"\n[plugins.enabled]\n\"a.b\" = true\n");
  EXPECT_EQ(config.project.name, "N");
  EXPECT_EQ(config.project.project_type, "novel");
  EXPECT_EQ(config.writing.daily_goal, 500u);
  EXPECT_EQ(config.writing.auto_save_minutes, 5u);
  EXPECT_TRUE(config.outline.order.empty());
  EXPECT_EQ(config.view, (models::ViewConfig{"name-desc", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(config.plugins.enabled, (std::map<std::string, bool>{{"a.b", true}}));
  EXPECT_FALSE(config.active_image_host_id.has_value());
}

// The reader is shared with other documents: a tagged section and a plain
// enumeration, read the way the JSON reader reads them.
enum class Mode { insert, new_file };

// kebab_case renames Insert to "insert" and NewFile to "new-file"; only the renamed spellings are
// read.
constexpr auto wire_shape(wire::type<Mode>) {
  return wire::enumeration<Mode>("Mode", "test", wire::value("Insert", Mode::insert),
                                 wire::value("NewFile", Mode::new_file))
      .rename_all(wire::RenameAll::kebab_case);
}

struct Panel {
  std::uint32_t width = 0;
};
struct Command {
  std::string id;
};

constexpr auto wire_shape(wire::type<Panel>) {
  return wire::record<Panel>("Panel", "", wire::field("width", &Panel::width));
}
constexpr auto wire_shape(wire::type<Command>) {
  return wire::record<Command>("Command", "", wire::field("id", &Command::id));
}

// Inherits the variant's constructors so that each alternative converts to Ui.
struct Ui : std::variant<Panel, Command> {
  using variant::variant;
};

// The "type" key picks the alternative, with snake_case names "panel" and "command"; the other
// keys fill that alternative's record.
constexpr auto wire_shape(wire::type<Ui>) {
  return wire::tagged_enumeration<Ui>("Ui", "test", "type", wire::alternative<Panel>(), wire::alternative<Command>())
      .rename_all(wire::RenameAll::snake_case);
}

struct Manifest {
  Mode mode = Mode::insert;
  std::optional<Ui> ui;
};

constexpr auto wire_shape(wire::type<Manifest>) {
  return wire::record<Manifest>("Manifest", "test", wire::field("mode", &Manifest::mode),
                                wire::field("ui", &Manifest::ui));
}

std::string manifest_reason(std::string_view source) {
  try {
    wire::read_toml<Manifest>(source);
    return "<no error>";
  } catch (const wire::TomlError& error) {
    // reason() drops the place header that what() carries.
    return error.reason();
  }
}

TEST(TomlRecord, EnumerationsAndTaggedSectionsOfOtherDocuments) {
  // The tag may come after the alternative's fields.
  const Manifest panel = wire::read_toml<Manifest>("mode = \"new-file\"\n[ui]\nwidth = 300\ntype = \"panel\"\n");
  EXPECT_EQ(panel.mode, Mode::new_file);
  ASSERT_TRUE(panel.ui.has_value());
  EXPECT_EQ(std::get<Panel>(*panel.ui).width, 300u);
  EXPECT_FALSE(wire::read_toml<Manifest>("mode = \"insert\"\n").ui.has_value());

  EXPECT_EQ(manifest_reason("mode = \"Insert\"\n"), "unknown variant `Insert`, expected `insert` or `new-file`");
  EXPECT_EQ(manifest_reason("mode = \"insert\"\n[ui]\nwidth = 1\n"), "missing field `type`");
  EXPECT_EQ(manifest_reason("mode = \"insert\"\n[ui]\ntype = \"Panel\"\n"),
            "unknown variant `Panel`, expected `panel` or `command`");
  // mode has an initializer in the struct, yet the document must still give it.
  EXPECT_EQ(manifest_reason("[ui]\ntype = \"command\"\nid = \"x\"\n"), "missing field `mode`");
}

}  // namespace
