// The AI panels' settings in "settings.json": what a first read gives, what a
// store keeps beside the other sections, and who may read the key.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/ai.hpp"
#include "commands/settings_file.hpp"
#include "lib/wire/wire_codec.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

// Loading from an empty data root returns a default-constructed AiSettings, in which the agent's
// attach_project_root is on, and the load must not create settings.json as a side effect.
TEST(AiSettings, AFreshDataRootGivesTheDefaultsAndWritesNothing) {
  test::TempDir root;
  const models::AiSettings loaded = commands::load_ai_settings(root.path());
  EXPECT_EQ(loaded, models::AiSettings{});
  EXPECT_TRUE(loaded.agent.attach_project_root);
  EXPECT_FALSE(std::filesystem::exists(settings::global_settings_path(root.path())));
}

// Seeds settings.json with unrelated sections, then stores AI settings and checks three things:
// the settings round-trip, pandoc_path survives the rewrite, and the file ends up with mode 0600
// because it holds the key in plain text.
TEST(AiSettings, AStoreKeepsTheOtherSectionsAndOnlyTheOwnerMayReadTheKey) {
  test::TempDir root;
  root.write_file("settings.json", R"({"pandoc_path":"/opt/pandoc","publish":{"channels":[]}})");
  models::AiSettings wanted;
  wanted.talk = {"http://127.0.0.1:9/v1", "sk-secret", "m1", "Be brief.", 0.5};
  wanted.agent = {"/opt/agent", "m2", "plan", "", false};
  commands::store_ai_settings(root.path(), wanted);

  EXPECT_EQ(commands::load_ai_settings(root.path()), wanted);
  const auto file = settings::global_settings_path(root.path());
  EXPECT_EQ(settings::load_global_settings(root.path()).pandoc_path, "/opt/pandoc");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits, so the file-type bits in st_mode do not
  // disturb the check.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(test::read_all(file).find("\"api_key\": \"sk-secret\""), std::string::npos);
}

TEST(AiSettings, MissingKeysReadAsTheirDefaults) {
  // Decoding a partial document fills each absent field from the struct's defaults: an empty
  // base_url, no temperature, and attach_project_root still true.
  const auto read = wire::from_text<models::AiSettings>(R"({"talk":{"model":"m"}})");
  EXPECT_EQ(read.talk.model, "m");
  EXPECT_EQ(read.talk.base_url, "");
  EXPECT_FALSE(read.talk.temperature.has_value());
  EXPECT_TRUE(read.agent.attach_project_root);
}

}  // namespace
}  // namespace kestrane
