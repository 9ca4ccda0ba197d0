// The image-host section of the settings file as the page reads and replaces
// it: a fresh installation, the round trip of what the page sends, the other
// sections kept, a failed save, and the argument errors of the dispatcher.

#include "commands/image_host_settings.hpp"
#include "commands/settings_file.hpp"
#include "program/command_bindings.hpp"
#include "lib/wire/wire_codec.hpp"
#include "support/dispatch_harness.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_all;
using test::TempDir;

// Serialises what image_host_settings reads, so comparing text also checks key order and which
// optional keys are left out.
std::string section_text(const fs::path& root) { return wire::to_text(commands::image_host_settings(root)); }

// The page's argument, read as the dispatcher reads it.
models::ImageHostSettings sent(const std::string& json) { return wire::from_text<models::ImageHostSettings>(json); }

TEST(ImageHostSettings, AFreshInstallationHasNoHostsNoneActiveAndNoUploadOnPaste) {
  TempDir dir;
  // A "data" directory that does not exist yet; reading from it must not create it.
  const fs::path root = dir.path() / "data";
  EXPECT_EQ(section_text(root), R"({"hosts":[],"auto_on_paste":false})");
  EXPECT_FALSE(fs::exists(root));

  // An empty object stores the same, and creates the data root on the way.
  commands::store_image_host_settings(root, sent("{}"));
  EXPECT_EQ(section_text(root), R"({"hosts":[],"auto_on_paste":false})");
  // The section is written at the second nesting level with two-space indentation, so its keys are
  // indented four spaces.
  EXPECT_NE(read_all(root / "settings.json")
                .find("\"image_hosts\": {\n    \"hosts\": [],\n    \"auto_on_paste\": false\n  }"),
            std::string::npos);
}

TEST(ImageHostSettings, WhatIsSetComesBackInOrderWithoutUnknownKeys) {
  TempDir root;
  // Keys out of writing order, a tag among them, keys no record defines, an
  // optional field typed into and cleared, and an active id naming no host.
  commands::store_image_host_settings(
      root.path(),
      sent(R"({"auto_on_paste":true,"colour":"red","active_host_id":"gone",)"
           R"("hosts":[{"provider":"s3","bucket":"b","name":"My R2","id":"2","access_key_id":"AK",)"
           R"("secret_access_key":"SK","region":"auto","endpoint":"https://r2.example","custom_domain":"",)"
           R"("client_id":"other kind"},)"
           R"({"id":"1","name":"Pics","provider":"smms","note":"x"},)"
           R"({"id":"3","name":"Own","provider":"custom","post_url":"https://up.example/u","bearer":"t"}]})"));
  // Keys follow record order, not the order sent. The unknown keys "colour" and "note", and the
  // "client_id" on the s3 host, are dropped. The empty custom_domain is kept as "", while the
  // absent prefix is left out. The hosts keep the order 2, 1, 3 as sent, and the dangling active
  // id "gone" is kept.
  const std::string expected =
      R"({"hosts":[{"id":"2","name":"My R2","provider":"s3","access_key_id":"AK","secret_access_key":"SK",)"
      R"("bucket":"b","region":"auto","endpoint":"https://r2.example","custom_domain":""},)"
      R"({"id":"1","name":"Pics","provider":"smms"},)"
      R"({"id":"3","name":"Own","provider":"custom","post_url":"https://up.example/u","bearer":"t"}],)"
      R"("active_host_id":"gone","auto_on_paste":true})";
  EXPECT_EQ(section_text(root.path()), expected);

  // A later set replaces the list whole: a host left out is gone, and no
  // active id means none is written.
  commands::store_image_host_settings(root.path(), sent(R"({"hosts":[{"id":"1","name":"Pics","provider":"smms"}]})"));
  // auto_on_paste falls back to false when omitted, and the absent active id is not written at
  // all.
  EXPECT_EQ(section_text(root.path()),
            R"({"hosts":[{"id":"1","name":"Pics","provider":"smms"}],"auto_on_paste":false})");
}

TEST(ImageHostSettings, ASetKeepsEveryOtherSectionAsLoadedAndTheFilePrivate) {
  TempDir root;
  const std::string others = R"("view":{"sort_mode":"name-asc","show_hidden_files":true},"new_file":{"template":"t"},)"
                             R"("plugins":{"enabled":{"a":true}},)";
  const std::string rest = R"("publish":{"channels":[{"id":"c","name":"M","platform":"medium","token":"tk"}]},)"
                           R"("pandoc_path":"/p")";
  root.write_file("settings.json", "{" + others + R"("image_hosts":{"hosts":[]},)" + rest + "}");
  commands::store_image_host_settings(root.path(), sent(R"({"hosts":[{"id":"i","name":"imgur","provider":"imgur",)"
                                                        R"("client_id":"cid"}],"active_host_id":"i"})"));
  // The whole file reads back as the other sections, in place and unchanged, around the new
  // section. The section gains auto_on_paste false because the sent value omitted it.
  EXPECT_EQ(wire::to_text(settings::load_global_settings(root.path())),
            "{" + others +
                R"("image_hosts":{"hosts":[{"id":"i","name":"imgur","provider":"imgur","client_id":"cid"}],)"
                R"("active_host_id":"i","auto_on_paste":false},)" +
                rest + "}");
  struct stat info {};
  ASSERT_EQ(::stat((root.path() / "settings.json").c_str(), &info), 0);
  // Masking with 07777 also catches setuid, setgid and sticky bits, so the file must be owner read
  // and write only.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ImageHostSettings, AFailedSaveIsAnIoErrorAndLeavesTheFileAsItWas) {
  TempDir root;
  const std::string before = R"({"image_hosts":{"hosts":[],"active_host_id":"x"}})";
  root.write_file("settings.json", before);
  // A directory where the save's temporary file goes makes the save fail with errno 21 before
  // settings.json is touched.
  fs::create_directory(root.path() / "settings.json.kestrane-tmp");
  EXPECT_EQ(error_of([&] { commands::store_image_host_settings(root.path(), sent(R"({"auto_on_paste":true})")); }),
            "IO error: Is a directory (os error 21)");
  // Byte-for-byte unchanged, so the failed save left no partial write behind.
  EXPECT_EQ(read_all(root.path() / "settings.json"), before);
  EXPECT_EQ(section_text(root.path()), R"({"hosts":[],"active_host_id":"x","auto_on_paste":false})");
}

TEST(ImageHostSettingsDispatch, ASectionThatDoesNotReadIsRefusedBeforeTheBody) {
  test::DispatchHarness harness;
  // Uses the program's own command table, so the refusals come from the real argument decoding of
  // set_image_host_settings.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  struct Refused {
    std::string body;
    std::string message;
  };
  const std::string prefix = "invalid args `settings` for command `set_image_host_settings`: ";
  // The cases cover: no settings key, a host without name, a provider tag in the wrong case (tags
  // are case-sensitive), an imgur host without client_id, and hosts given as null.
  const std::vector<Refused> refused = {
      {"{}", prefix + "command set_image_host_settings missing required key settings"},
      {R"({"settings":{"hosts":[{"id":"1","provider":"smms"}]}})", prefix + "missing field `name`"},
      {R"({"settings":{"hosts":[{"id":"1","name":"n","provider":"S3"}]}})",
       prefix + "unknown variant `S3`, expected one of `qiniu`, `aliyun_oss`, `s3`, `imgur`, `smms`, `custom`"},
      {R"({"settings":{"hosts":[{"id":"1","name":"n","provider":"imgur"}]}})", prefix + "missing field `client_id`"},
      {R"({"settings":{"hosts":null}})", prefix + "invalid type: null, expected a sequence"},
  };
  for (const auto& r : refused) {
    const Reply reply = harness.reply_to("set_image_host_settings", r.body);
    EXPECT_FALSE(reply.ok) << r.body;
    // The error reply's json is the message as one compact JSON string.
    EXPECT_EQ(reply.json, wire::write_compact(wire::Json(r.message))) << r.body;
  }
}

}  // namespace
}  // namespace kestrane
