// "settings.json": what loads and what reads as the defaults, the exact saved
// text, its permissions, structural failures, the copy kept of a file that
// did not load, and many writers at once.

#include "commands/settings_file.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/stored_file_notices.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wire = kestrane::wire;
namespace models = kestrane::models;
namespace settings = kestrane::settings;
namespace stored_file = kestrane::stored_file;
using kestrane::test::error_of;
using kestrane::test::read_all;
using kestrane::test::TempDir;

// The exact compact text `wire::to_text` gives for the default record. Whole loads are compared
// against it, so a change to the defaults or to the codec's key order must be made here too.
constexpr const char* defaults_text =
    R"({"view":{},"new_file":{},"plugins":{"enabled":{}},"image_hosts":{"hosts":[],"auto_on_paste":false},)"
    R"("publish":{"channels":[]}})";

// Writes `content` as settings.json in a fresh temporary root, loads it and returns the record as
// compact text. The root is removed on return, so no case sees a copy or file left by another.
std::string loaded_from(const std::string& content) {
  TempDir root;
  root.write_file("settings.json", content);
  return wire::to_text(settings::load_global_settings(root.path()));
}

// Masking with 07777 keeps the setuid, setgid and sticky bits along with rwx. A failed stat gives
// 0, so a missing path fails a comparison with 0600 or 0700 instead of throwing.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Copies are recognised only by the "settings.json.bad-" prefix. Directory order is unspecified,
// so callers compare counts or lists of one entry.
std::vector<fs::path> set_aside_copies(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with("settings.json.bad-")) out.push_back(entry.path());
  }
  return out;
}

TEST(SettingsFile, ContentsLoadAsTheRecordOrWholeAsTheDefaults) {
  struct Case {
    std::string content;
    std::string loaded;  // a part of what loads; empty: the defaults
  };
  // A case that loads names just the fragment it checks. In the third case, "extra" and "future"
  // are dropped and the untouched sections still appear with their defaults. A null optional field
  // reads as absent, while null for a whole section or for the host list rejects the file.
  const std::vector<Case> cases = {
      {"{}", ""},
      {"  {}  \n", ""},
      {R"({"view":{"sort_mode":"name-asc","extra":1},"future":{"x":[1]}})",
       R"({"view":{"sort_mode":"name-asc"},"new_file":{},"plugins":{"enabled":{}},)"
       R"("image_hosts":{"hosts":[],"auto_on_paste":false},"publish":{"channels":[]}})"},
      {R"({"pandoc_path":null,"view":{"sidebar_font_size":null}})", ""},
      {R"({"view":{"sidebar_font_size":3}})", R"("view":{"sidebar_font_size":3})"},
      {R"({"view":{"sidebar_font_size":40}})", R"("view":{"sidebar_font_size":40})"},
      // A plug-in repeated inside the map is no failure: the later value counts.
      {R"({"plugins":{"enabled":{"a":true,"a":false}}})", R"("plugins":{"enabled":{"a":false}})"},
      {R"({"image_hosts":{"active_host_id":null,"hosts":[{"provider":"smms","name":"S","id":"1"}]}})",
       R"("image_hosts":{"hosts":[{"id":"1","name":"S","provider":"smms"}],"auto_on_paste":false})"},
      // Every one of these makes the whole file the defaults.
      {R"({"view":null})", ""},
      {R"({"view":{"sidebar_font_size":70000}})", ""},
      {R"({"view":{"sidebar_font_size":-1}})", ""},
      {R"({"view":{"sidebar_font_size":14.0}})", ""},
      {R"({"view":{},"view":{}})", ""},
      {R"({"new_file":{"template":"a","template":"b"}})", ""},
      {R"({"view":{"wrap_file_names":"yes"}})", ""},
      {R"({"image_hosts":{"hosts":null}})", ""},
      {R"({"image_hosts":{"hosts":[{"id":"1","name":"S","provider":"s3","access_key_id":"a"}]}})", ""},
      {R"({"image_hosts":{"hosts":[{"id":"1","name":"S","provider":"S3"}]}})", ""},
      {R"({"publish":{"channels":[{"id":"1","name":"M","platform":"medium"}]}})", ""},
      {R"({"publish":null})", ""},
      {R"({} trailing)", ""},
      {R"({"view":)", ""},
      {"[]", ""},
      {"{\"pandoc_path\":\"/opt/\xFF\"}", ""},
      {"", ""},
  };
  // The failing input is streamed with each expectation so a mismatch names its case; a non-empty
  // expectation is matched as a substring of the loaded text.
  for (const auto& c : cases) {
    const std::string loaded = loaded_from(c.content);
    if (c.loaded.empty()) {
      EXPECT_EQ(loaded, defaults_text) << c.content;
    } else {
      EXPECT_NE(loaded.find(c.loaded), std::string::npos) << c.content << "\n" << loaded;
    }
  }
}

// Neither a root that does not exist nor a directory at the file's name throws; both give the full
// defaults.
TEST(SettingsFile, NothingThereOrAFolderThereLoadsAsTheDefaults) {
  TempDir root;
  EXPECT_EQ(wire::to_text(settings::load_global_settings(root.path() / "missing")), defaults_text);
  fs::create_directory(root.path() / "settings.json");
  EXPECT_EQ(wire::to_text(settings::load_global_settings(root.path())), defaults_text);
}

// The saved form has a two-space indent, ": " after each key and no final newline.
TEST(SettingsFile, SavedTextIsPrettyInTheFixedOrderWithoutAFinalNewline) {
  TempDir root;
  settings::save_global_settings(root.path(), settings::default_global_settings());
  EXPECT_EQ(read_all(root.path() / "settings.json"),
            "{\n"
            "  \"view\": {},\n"
            "  \"new_file\": {},\n"
            "  \"plugins\": {\n"
            "    \"enabled\": {}\n"
            "  },\n"
            "  \"image_hosts\": {\n"
            "    \"hosts\": [],\n"
            "    \"auto_on_paste\": false\n"
            "  },\n"
            "  \"publish\": {\n"
            "    \"channels\": []\n"
            "  }\n"
            "}");

  // `full` holds every field in the order a save writes it, with pandoc_path after all sections.
  // The input written below has each object's keys reversed and an unknown "qiniu" key in the
  // host.
  const std::string full =
      "{\n"
      "  \"view\": {\n"
      "    \"sort_mode\": \"name-asc\",\n"
      "    \"show_hidden_files\": true,\n"
      "    \"wrap_file_names\": false,\n"
      "    \"sidebar_font_size\": 40\n"
      "  },\n"
      "  \"new_file\": {\n"
      "    \"template\": \"\",\n"
      "    \"detect_from_folder\": false,\n"
      "    \"auto_rename_from_h1\": true,\n"
      "    \"default_dir\": \"/w/d\",\n"
      "    \"last_used_dir\": \"/w/l\"\n"
      "  },\n"
      "  \"plugins\": {\n"
      "    \"enabled\": {\n"
      "      \"a\": true\n"
      "    }\n"
      "  },\n"
      "  \"image_hosts\": {\n"
      "    \"hosts\": [\n"
      "      {\n"
      "        \"id\": \"h1\",\n"
      "        \"name\": \"R2\",\n"
      "        \"provider\": \"s3\",\n"
      "        \"access_key_id\": \"k\",\n"
      "        \"secret_access_key\": \"s\",\n"
      "        \"bucket\": \"b\",\n"
      "        \"region\": \"auto\",\n"
      "        \"custom_domain\": \"\"\n"
      "      }\n"
      "    ],\n"
      "    \"active_host_id\": \"h1\",\n"
      "    \"auto_on_paste\": true\n"
      "  },\n"
      "  \"publish\": {\n"
      "    \"channels\": [\n"
      "      {\n"
      "        \"id\": \"c1\",\n"
      "        \"name\": \"Blog\",\n"
      "        \"platform\": \"ghost\",\n"
      "        \"admin_url\": \"https://b\",\n"
      "        \"api_key\": \"i:s\"\n"
      "      }\n"
      "    ]\n"
      "  },\n"
      "  \"pandoc_path\": \"/opt/pandoc\"\n"
      "}";
  // Keys in another order, and unknown ones, come back in the fixed order.
  root.write_file(
      "settings.json",
      R"({"pandoc_path":"/opt/pandoc","publish":{"channels":[{"api_key":"i:s","platform":"ghost",)"
      R"("id":"c1","name":"Blog","admin_url":"https://b"}]},"image_hosts":{"auto_on_paste":true,)"
      R"("active_host_id":"h1","hosts":[{"provider":"s3","bucket":"b","name":"R2","id":"h1",)"
      R"("region":"auto","custom_domain":"","secret_access_key":"s","access_key_id":"k","qiniu":1}]},)"
      R"("plugins":{"enabled":{"a":true}},"new_file":{"last_used_dir":"/w/l","default_dir":"/w/d",)"
      R"("auto_rename_from_h1":true,"detect_from_folder":false,"template":""},"view":{)"
      R"("sidebar_font_size":40,"wrap_file_names":false,"show_hidden_files":true,"sort_mode":"name-asc"}})");
  // Load and then save: the saved text is rebuilt from the record, so the input's key order and
  // unknown keys do not survive.
  settings::save_global_settings(root.path(), settings::load_global_settings(root.path()));
  EXPECT_EQ(read_all(root.path() / "settings.json"), full);
}

TEST(SettingsFile, TheFileIsPrivateAndAMissingDataRootIsCreatedPrivate) {
  TempDir dir;
  // Neither "home" nor ".kestrane" exists yet; the save makes both, and only the deepest one is
  // checked for 0700.
  const fs::path root = dir.path() / "home" / ".kestrane";
  settings::save_global_settings(root, settings::default_global_settings());
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "settings.json"), 0600u);

  // A file that was readable by others before is not after the next save.
  ::chmod((root / "settings.json").c_str(), 0644);
  // The update goes through a temporary "settings.json.kestrane-tmp" beside the file. It resets an
  // existing 0644 file to 0600 and leaves no temporary behind.
  settings::update_global_settings(root, [](models::GlobalSettings& s) { s.pandoc_path = "/p"; });
  EXPECT_EQ(mode_of(root / "settings.json"), 0600u);
  EXPECT_FALSE(fs::exists(root / "settings.json.kestrane-tmp"));
}

TEST(SettingsFile, FailuresAreIoErrorsAndLeaveTheFileAsItWas) {
  TempDir dir;
  // A regular file where a folder is needed makes a save into it, or into a path under it, fail
  // with the OS message wrapped as an IO error.
  const fs::path blocker = dir.write_file("plain-file", "x");
  const auto save_into = [](fs::path root) {
    return error_of([&] { settings::save_global_settings(root, settings::default_global_settings()); });
  };
  EXPECT_EQ(save_into(blocker), "IO error: Not a directory (os error 20)");
  EXPECT_EQ(save_into(blocker / "data"), "IO error: Not a directory (os error 20)");

  const fs::path root = dir.path() / "root";
  // A directory at the temporary's name makes writing the temporary fail. The unchanged text
  // checked afterwards shows that the update never writes settings.json in place.
  fs::create_directories(root / "settings.json.kestrane-tmp");
  dir.write_file("root/settings.json", R"({"pandoc_path":"/kept"})");
  EXPECT_EQ(error_of([&] {
              settings::update_global_settings(root, [](models::GlobalSettings& s) { s.pandoc_path = "/new"; });
            }),
            "IO error: Is a directory (os error 21)");
  EXPECT_EQ(read_all(root / "settings.json"), R"({"pandoc_path":"/kept"})");
}

// The findings about files under `root`, taken from the process's list.
std::vector<stored_file::StoredFileNotice> notices_under(const fs::path& root) {
  std::vector<stored_file::StoredFileNotice> out;
  // take() empties the process-wide list, so notices for other roots are discarded here too.
  // Matching the root followed by "/" keeps a sibling root with a longer name out.
  for (auto& notice : stored_file::notices().take()) {
    if (notice.path.starts_with(root.string() + "/")) out.push_back(std::move(notice));
  }
  return out;
}

TEST(SettingsFile, AFileThatDidNotLoadIsKeptAtOnceAndTheWriterIsToldOnce) {
  TempDir dir;
  const fs::path root = dir.path();
  // The text has two faults, a host missing a field and a null view. The reason reported is the
  // missing `access_key`.
  const std::string broken = R"({"image_hosts":{"hosts":[{"id":"1","name":"Q","provider":"qiniu"}]},"view":null})";
  dir.write_file("settings.json", broken);

  // The first load keeps a copy and records where; the file stays as it is.
  EXPECT_EQ(wire::to_text(settings::load_global_settings(root)), defaults_text);
  const auto copies = set_aside_copies(root);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_all(copies[0]), broken);
  EXPECT_EQ(mode_of(copies[0]), 0600u);
  EXPECT_EQ(read_all(root / "settings.json"), broken);
  auto told = notices_under(root);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].file, "settings");
  EXPECT_EQ(told[0].path, (root / "settings.json").string());
  EXPECT_EQ(told[0].copy, copies[0].string());
  EXPECT_EQ(told[0].reason, "missing field `access_key`");

  // Later loads and the rewrite neither copy nor tell again.
  settings::load_global_settings(root);
  settings::update_global_settings(root, [](models::GlobalSettings& s) { s.view.sort_mode = "name-asc"; });
  EXPECT_EQ(set_aside_copies(root), copies);
  EXPECT_TRUE(notices_under(root).empty());
  EXPECT_EQ(settings::load_global_settings(root).view.sort_mode, "name-asc");

  // A file that loads is not copied again, and a second failure keeps a
  // second copy beside the first and is told.
  settings::update_global_settings(root, [](models::GlobalSettings&) {});
  EXPECT_EQ(set_aside_copies(root).size(), 1u);
  // "not json" differs from the first copy's bytes, so the next failed load keeps a second copy
  // under another name and adds one new notice.
  dir.write_file("settings.json", "not json");
  settings::update_global_settings(root, [](models::GlobalSettings&) {});
  EXPECT_EQ(set_aside_copies(root).size(), 2u);
  told = notices_under(root);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].copy, copies[0].string());
  EXPECT_EQ(read_all(fs::path(told[0].copy.value_or(""))), "not json");
}

TEST(SettingsFile, ACopyKeptBeforeIsNamedAgainAndWhatCannotBeCopiedIsToldWithoutOne) {
  TempDir dir;
  const fs::path root = dir.path();
  // A copy with the same bytes from an earlier run: no second copy, and the
  // writer hears of that one.
  dir.write_file("settings.json", "{");
  // The existing copy with the same bytes "{" is reused. The count stays at two and the notice
  // names bad-100, not bad-200, which holds other bytes.
  const fs::path earlier = dir.write_file("settings.json.bad-100", "{");
  dir.write_file("settings.json.bad-200", "{}");
  settings::load_global_settings(root);
  EXPECT_EQ(set_aside_copies(root).size(), 2u);
  auto told = notices_under(root);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].copy, earlier.string());

  // A folder at the path cannot be copied.
  fs::remove(root / "settings.json");
  // A folder at the file's path cannot be read. The notice has no copy, and its reason is the bare
  // OS message without the "IO error:" prefix of thrown errors.
  fs::create_directory(root / "settings.json");
  EXPECT_EQ(wire::to_text(settings::load_global_settings(root)), defaults_text);
  told = notices_under(root);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].copy, std::nullopt);
  EXPECT_EQ(told[0].reason, "Is a directory (os error 21)");
}

TEST(SettingsFile, EachFindingIsAnnouncedOnceAndTakenByOneCaller) {
  TempDir dir;
  // Leftover notices are drained first so the final take counts only this test's finding.
  stored_file::notices().take();
  std::atomic<int> announced{0};
  stored_file::notices().set_listener([&] { ++announced; });
  dir.write_file("settings.json", R"({"view": 5})");
  std::vector<std::thread> readers;
  // Eight threads load the same broken file at once. The checks below need exactly one
  // announcement, one copy and one notice among them.
  for (int i = 0; i < 8; ++i) readers.emplace_back([&] { settings::load_global_settings(dir.path()); });
  for (auto& t : readers) t.join();
  // The listener is cleared after every thread has joined, so no later notice in the process calls
  // back into this test's counter.
  stored_file::notices().set_listener(nullptr);
  EXPECT_EQ(announced.load(), 1);
  EXPECT_EQ(set_aside_copies(dir.path()).size(), 1u);
  // The finding is handed out once; a second take finds the list empty.
  EXPECT_EQ(stored_file::notices().take().size(), 1u);
  EXPECT_TRUE(stored_file::notices().take().empty());
}

// 24 writers each make 5 updates, and every update adds a key no other update uses. 120 keys at
// the end means no update overwrote another's change, and no bad- copy means no load ever failed.
TEST(SettingsFile, ConcurrentWritersNeverLoseAChangeOrLeaveAFileThatDoesNotLoad) {
  TempDir dir;
  constexpr int writers = 24;
  constexpr int rounds = 5;
  std::vector<std::thread> threads;
  std::atomic<int> torn_reads{0};
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < rounds; ++r) {
        settings::update_global_settings(dir.path(), [&](models::GlobalSettings& s) {
          s.plugins.enabled["plugin-" + std::to_string(w) + "-" + std::to_string(r)] = true;
        });
        // The file is read straight from disk rather than through the loader, which would turn a
        // partly written file into the defaults. A torn write therefore shows up as a codec error
        // counted in torn_reads.
        const std::string text = read_all(dir.path() / "settings.json");
        try {
          wire::from_text<models::GlobalSettings>(text);
        } catch (const wire::Error&) {
          ++torn_reads;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn_reads.load(), 0);
  EXPECT_EQ(settings::load_global_settings(dir.path()).plugins.enabled.size(), std::size_t{writers * rounds});
  EXPECT_TRUE(set_aside_copies(dir.path()).empty());
}

}  // namespace
