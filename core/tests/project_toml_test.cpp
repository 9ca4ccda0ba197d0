#include "lib/wire/toml_record.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/project.hpp"
#include "models/project_toml.hpp"
#include "support/file_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;
using kestrane::test::read_all;

std::string fixture(const std::string& name) {
  return read_all(std::filesystem::path(KESTRANE_TEST_FIXTURES) / "project_toml" / name);
}

models::ProjectConfig named(std::string name) {
  models::ProjectConfig config;
  config.project.name = std::move(name);
  return config;
}

TEST(ProjectToml, EachLayoutIsWrittenByteForByteAndReadsBack) {
  struct Case {
    std::string file;
    models::ProjectConfig config;
  };
  std::vector<Case> cases;
  cases.push_back({"three_tables.toml", named("My Novel")});

  cases.push_back({"image_host_first.toml", named("My Novel")});
  cases.back().config.active_image_host_id = "host-1";

  cases.push_back({"one_plugin.toml", named("My Novel")});
  cases.back().config.plugins.enabled = {{"word-count", false}};

  models::ProjectConfig every = named("Saga");
  every.project.project_type = "series";
  every.project.version = "2.0";
  every.outline.order = {"part-1/ch-01.md", "part-1/ch-02.md"};
  every.writing = {0, 4294967295u};
  every.view = {"name-desc", true, false, 65535};
  every.new_file = {"", false, true, "/home/w/Saga/drafts", "/home/w/Saga"};
  every.plugins.enabled = {{"", true}, {"a.b", false}, {"zen_mode", true}};
  every.active_image_host_id = "";
  cases.push_back({"every_section.toml", every});

  for (const auto& c : cases) {
    const std::string golden = fixture(c.file);
    ASSERT_FALSE(golden.empty()) << c.file;
    EXPECT_EQ(models::write_project_toml(c.config), golden) << c.file;
    EXPECT_EQ(wire::to_text(models::parse_project_toml(golden)), wire::to_text(c.config)) << c.file;
  }
}

// The writer takes each table's fields from the records' wire shapes; this
// sample sets every one of them, so a field added to a record and not given a
// value here fails, and one the writer or the reader misses fails the round
// trip.
TEST(ProjectToml, EveryFieldOfEveryTableIsWrittenAndReadBack) {
  models::ProjectConfig every = named("Saga");
  every.project.project_type = "series";
  every.project.version = "2.0";
  every.outline.order = {"a.md"};
  every.writing = {7, 9};
  every.view = {"name-desc", true, true, 13};
  every.new_file = {"{N}", false, false, "/d", "/l"};
  every.plugins.enabled = {{"zen_mode", true}};
  every.active_image_host_id = "host";

  const wire::Json encoded = wire::encode(every);
  const auto all_set = [&]<class T>(const std::string& section, wire::type<T>) {
    for (const std::string& key : wire::field_wire_names<T>()) {
      ASSERT_TRUE(encoded.at(section).contains(key) && !encoded.at(section).at(key).is_null())
          << section << "." << key << " is not set in this sample";
    }
  };
  all_set("project", wire::type<models::ProjectMeta>{});
  all_set("outline", wire::type<models::OutlineConfig>{});
  all_set("writing", wire::type<models::WritingConfig>{});
  all_set("view", wire::type<models::ViewConfig>{});
  all_set("new_file", wire::type<models::NewFileConfig>{});
  all_set("plugins", wire::type<models::PluginsConfig>{});
  for (const std::string& key : wire::field_wire_names<models::ProjectConfig>()) {
    ASSERT_TRUE(encoded.contains(key) && !encoded.at(key).is_null()) << key << " is not set in this sample";
  }

  const std::string written = models::write_project_toml(every);
  EXPECT_EQ(wire::to_text(models::parse_project_toml(written)), wire::to_text(every)) << written;
}

TEST(ProjectToml, RewritingAHandWrittenFileAddsDefaultsAndDropsCommentsAndUnknownKeys) {
  EXPECT_EQ(models::write_project_toml(models::parse_project_toml(fixture("hand_written.toml"))),
            fixture("hand_written.rewritten.toml"));
}

TEST(ProjectToml, AwkwardTextRoundTrips) {
  const std::vector<std::string> texts = {
      "第一章 开始",
      "say \"hi\"",
      "C:\\Users\\w\\novel",
      "two\nlines\r\nand a tab\there",
      "bell \x07, escape \x1b, delete \x7f, form feed \f, backspace \b",
      "'single' and '''triple''' and \"\"\"",
      "emoji \xF0\x9F\x93\x9A",
      "",
      " padded ",
  };
  const std::vector<std::string> plugin_ids = {"a.b",      "中文",        "",          "with space", "bare-id_1",
                                               "quote\"d", "back\\slash", "new\nline", "=",          "[x]"};
  for (const auto& text : texts) {
    models::ProjectConfig config = named(text);
    config.project.project_type = text;
    config.project.version = text;
    config.outline.order = {text, text};
    config.view.sort_mode = text;
    config.new_file = {text, std::nullopt, std::nullopt, text, text};
    config.active_image_host_id = text;
    for (const auto& id : plugin_ids) config.plugins.enabled[id + text] = id.size() % 2 == 0;

    const std::string written = models::write_project_toml(config);
    EXPECT_EQ(wire::to_text(models::parse_project_toml(written)), wire::to_text(config)) << written;
  }
}

TEST(ProjectToml, KeysAreBareOnlyWhenTomlAllowsIt) {
  models::ProjectConfig config = named("x");
  config.plugins.enabled = {{"Bare_id-9", true}, {"a.b", true}, {"中文", false}};
  const std::string written = models::write_project_toml(config);
  EXPECT_NE(written.find("\nBare_id-9 = true\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\n\"a.b\" = true\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\n\"中文\" = false\n"), std::string::npos) << written;
}

TEST(ProjectToml, TextThatIsNotUtf8CannotBeWritten) {
  EXPECT_THROW(models::write_project_toml(named("bad \xFF byte")), wire::WriteError);
}

TEST(ProjectToml, ReadingDefaultsOfTheMinimalFile) {
  const models::ProjectConfig minimal = models::parse_project_toml("[project]\nname = \"N\"\n");
  EXPECT_EQ(wire::to_text(minimal),
            R"({"project":{"name":"N","type":"novel","version":"0.1.0"},"outline":{"order":[]},)"
            R"("writing":{"daily_goal":2000,"auto_save_minutes":5}})");
  const models::ProjectConfig goal_only =
      models::parse_project_toml("[project]\nname = \"N\"\n[writing]\ndaily_goal = 500\n");
  EXPECT_EQ(goal_only.writing.daily_goal, 500u);
  EXPECT_EQ(goal_only.writing.auto_save_minutes, 5u);
}

}  // namespace
