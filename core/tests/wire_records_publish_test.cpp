/*
 * Checks the wire form of the export, image host, publishing, clipboard and assistant-bridge
 * records. Each canonical text must read and write back unchanged, and optional keys are either
 * left out or written as null, following each field's own rule. Tagged configs flatten their
 * variant into the enclosing object. Reading failures are matched word for word, so their messages
 * must name the missing key, the unknown variant or the expected width. Cases are collected as
 * text-to-text functions in TextCase and run by expect_all, and the schema test checks the order,
 * module paths, field types and docs that describe produces.
 */
#include "commands/ai_bridge_types.hpp"
#include "commands/claude_bridge_types.hpp"
#include "commands/export_types.hpp"
#include "commands/post_image_types.hpp"
#include "lib/dispatch/command_args.hpp"
#include "lib/wire/type_schema.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/image_host.hpp"
#include "models/publish.hpp"
#include "services/publishing/image_host_types.hpp"
#include "services/publishing/publish_types.hpp"
#include "support/wire_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;
namespace commands = kestrane::commands;
namespace publish = kestrane::publish;
using kestrane::image_host::UploadResult;

using kestrane::test::error_of;
using kestrane::test::rewritten;

// One check: a function from text to text, the text fed to it, and the exact text expected back.
// The function may be a round trip, an error reporter or a lambda, so one runner serves every test
// here.
struct TextCase {
  std::function<std::string(std::string_view)> run;
  std::string input;
  std::string expected;
};

// Runs every case and streams its input into the failure message, so a failing case can be told
// apart from others that use the same function.
void expect_all(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.run(c.input), c.expected) << c.input;
}

// Canonical text of every record, read and written back unchanged: keys in
// declared order, every optional key present.
TEST(WireRecordsPublish, EveryRecordRoundTripsUnchanged) {
  std::vector<TextCase> cases;
  // Adds a round-trip case whose expected text is its own input. The reader is passed as a
  // function template instance and converted to the std::function in TextCase. The lambda holds
  // cases by reference, so it must not outlive this test.
  const auto same = [&](auto read, std::string text) { cases.push_back({read, text, text}); };
  same(
      rewritten<commands::PandocStatus>,
      R"({"available":true,"version":"pandoc 3.1.3","resolved_path":"/usr/bin/pandoc","override_path":"/opt/pandoc"})");
  // Host entries sit inside the settings list, so this also covers a tagged host config as a list
  // item.
  same(
      rewritten<models::ImageHostSettings>,
      R"({"hosts":[{"id":"h","name":"Q","provider":"qiniu","access_key":"a","secret_key":"s","bucket":"b","domain":"https://d"}],"active_host_id":"h","auto_on_paste":true})");
  same(rewritten<models::HostConfig>,
       R"({"id":"h","name":"C","provider":"custom","post_url":"https://u","bearer":"t"})");
  same(
      rewritten<models::ProviderConfig>,
      R"({"provider":"s3","access_key_id":"i","secret_access_key":"s","bucket":"b","region":"auto","endpoint":"https://e","path_prefix":"img/","custom_domain":"https://c"})");
  // Covers both cases of the nullable remote key: set here, and on the next line written back as
  // null rather than left out.
  same(rewritten<UploadResult>, R"({"url":"https://i.example/a.png","remote_key":"2024/a.png"})");
  same(rewritten<UploadResult>, R"({"url":"https://i.example/a.png","remote_key":null})");
  same(
      rewritten<models::PublishSettings>,
      R"({"channels":[{"id":"c","name":"W","platform":"wordpress_self_hosted","site_url":"https://w","username":"u","app_password":"p"}]})");
  same(rewritten<models::ChannelConfig>,
       R"({"id":"c","name":"D","platform":"wordpress_com","site_id_or_domain":"d.example","access_token":"t"})");
  same(rewritten<models::PlatformConfig>, R"({"platform":"medium","token":"t"})");
  same(
      rewritten<publish::PublishInput>,
      R"({"title":"T","body":"<p>b</p>","body_format":"html","tags":["a","b"],"slug":"t","excerpt":"e","status":"draft","feature_image_url":"https://f","featured_media_id":18446744073709551615,"publication_id":"p"})");
  // An enumeration travels as a bare lowercase string, not as an object.
  same(rewritten<publish::BodyFormat>, R"("markdown")");
  same(rewritten<publish::PublishResult>, R"({"url":"https://blog/p","remote_id":"42"})");
  same(rewritten<commands::PostImageUploadResult>, R"({"url":"https://w/i.png","attachment_id":7})");
  // Bytes are listed as numbers, with 0 and 255 at the two ends of a byte's range. 4294967295 is
  // the largest width an unsigned 32-bit field holds.
  same(rewritten<commands::ClipboardImage>,
       R"({"bytes":[0,137,255],"mime":"image/png","width":4294967295,"height":1})");
  // Headers are a list of two-element arrays, name then value. The body is a string holding
  // escaped JSON, so it is kept as text and not read as a nested object.
  same(
      rewritten<commands::AiFetchRequest>,
      R"({"url":"https://api.example/v1","headers":[["authorization","Bearer k"],["x-a","1"]],"body":"{\"stream\":true}","sse":true})");
  same(
      rewritten<commands::ClaudeSpawnRequest>,
      R"({"cli_path":"/bin/c","cwd":"/p","system_prompt":"s","add_dirs":["/p"],"permission_mode":"plan","model":"m","session_uuid":"u","resume":true,"extra_args":["--verbose"]})");
  expect_all(cases);
}

// Absent values follow per-field rules: some optional keys are dropped when empty, others are
// always written as null, and reading fills missing keys with defaults.
TEST(WireRecordsPublish, OptionalKeysAreOmittedOrWrittenAsNullByTheirRules) {
  // A default status writes its flag and a null version but leaves out both paths, so the version
  // is written as null while the paths are omitted.
  EXPECT_EQ(wire::to_text(commands::PandocStatus{}), R"({"available":false,"version":null})");
  // The positional fields are available, version, resolved path and override path. Only the
  // resolved path is set, so it is the only path added to the text.
  EXPECT_EQ(wire::to_text(commands::PandocStatus{true, std::nullopt, "/usr/bin/pandoc", std::nullopt}),
            R"({"available":true,"version":null,"resolved_path":"/usr/bin/pandoc"})");

  // An empty object reads without error, so no key of this record is required. The list starts
  // empty, the id absent and the flag false.
  const auto empty = wire::from_text<models::ImageHostSettings>("{}");
  EXPECT_TRUE(empty.hosts.empty());
  EXPECT_FALSE(empty.active_host_id.has_value());
  EXPECT_FALSE(empty.auto_on_paste);
  // Written back, the empty list and the false flag appear, while the absent id is left out.
  EXPECT_EQ(wire::to_text(empty), R"({"hosts":[],"auto_on_paste":false})");

  // The keys are given out of declared order, which reading accepts.
  const auto input = wire::from_text<publish::PublishInput>(
      R"({"status":"publish","body_format":"markdown","body":"# b","title":"T"})");
  EXPECT_EQ(input.body_format, publish::BodyFormat::markdown);
  EXPECT_FALSE(input.featured_media_id.has_value());
  // Writing restores declared order and writes the defaulted empty tags list. It leaves out every
  // absent optional key, the absent media id among them.
  EXPECT_EQ(wire::to_text(input),
            R"({"title":"T","body":"# b","body_format":"markdown","tags":[],"status":"publish"})");

  // Only the two lists and the session id are given. The failure test below shows that these three
  // are the required keys.
  const auto spawn =
      wire::from_text<commands::ClaudeSpawnRequest>(R"({"add_dirs":[],"session_uuid":"u","extra_args":[]})");
  EXPECT_FALSE(spawn.resume);
  // Here every absent optional is written as null and the defaulted resume flag as false, unlike
  // the records above that drop absent keys.
  EXPECT_EQ(
      wire::to_text(spawn),
      R"({"cli_path":null,"cwd":null,"system_prompt":null,"add_dirs":[],"permission_mode":null,"model":null,"session_uuid":"u","resume":false,"extra_args":[]})");

  // The remote key is written as null even when the value is built in code rather than read.
  EXPECT_EQ(wire::to_text(UploadResult{"https://i/x", std::nullopt}), R"({"url":"https://i/x","remote_key":null})");
}

// A tagged config writes id and name, then its tag key holding the variant's name, then that
// variant's own fields, all in the same flat object.
TEST(WireRecordsPublish, TaggedConfigsAreFlatObjectsWithTheTagAfterIdAndName) {
  // Built from id, name and the variant value. The variant's two fields follow the tag in the text
  // below.
  const models::ChannelConfig ghost{"c1", "Personal Ghost", models::platform::Ghost{"https://g.example", "id:00ff"}};
  const std::string ghost_text =
      R"({"id":"c1","name":"Personal Ghost","platform":"ghost","admin_url":"https://g.example","api_key":"id:00ff"})";
  EXPECT_EQ(wire::to_text(ghost), ghost_text);
  // Reading the flat text back picks the variant by its tag and fills the config member with it.
  const auto read = wire::from_text<models::ChannelConfig>(ghost_text);
  // ASSERT stops the test here if another alternative was chosen, so the std::get below cannot
  // throw.
  ASSERT_TRUE(std::holds_alternative<models::platform::Ghost>(read.config));
  EXPECT_EQ(std::get<models::platform::Ghost>(read.config).api_key, "id:00ff");

  // A host config follows the same layout, with provider as its tag key.
  const models::HostConfig qiniu{"h1", "Q", models::provider::Qiniu{"a", "s", "b", "https://cdn"}};
  EXPECT_EQ(
      wire::to_text(qiniu),
      R"({"id":"h1","name":"Q","provider":"qiniu","access_key":"a","secret_key":"s","bucket":"b","domain":"https://cdn"})");

  // As a command argument the tagged value stands alone.
  const auto body = wire::parse(
      R"({"config":{"provider":"imgur","client_id":"cid"},"smms":{"provider":"smms"},"channel":{"platform":"medium","token":"t"}})");
  // decode_argument reads the named key of a parsed command body. The tagged value stands alone
  // there, carrying its own tag, with no id or name around it.
  const auto imgur = wire::decode_argument<models::ProviderConfig>(body, "config", "upload_image_imgur");
  EXPECT_EQ(std::get<models::provider::Imgur>(imgur).client_id, "cid");
  // A variant given only its tag reads with its optional token absent.
  const auto smms = wire::decode_argument<models::ProviderConfig>(body, "smms", "upload_image_smms");
  ASSERT_TRUE(std::holds_alternative<models::provider::Smms>(smms));
  EXPECT_EQ(std::get<models::provider::Smms>(smms).api_token, std::nullopt);
  // The platform config uses platform as its tag key, as the channel config does.
  const auto medium = wire::decode_argument<models::PlatformConfig>(body, "channel", "publish_to_medium");
  EXPECT_EQ(std::get<models::platform::Medium>(medium).token, "t");
}

// Bytes are written as a list of numbers: 0x89 becomes 137, and P, N and G become their character
// codes 80, 78 and 71. A string given in place of the list is refused, since only the sequence
// form is read.
TEST(WireRecordsPublish, ClipboardBytesTravelAsNumbers) {
  const commands::ClipboardImage image{{0x89, 'P', 'N', 'G', 0}, "image/png", 2, 3};
  EXPECT_EQ(wire::to_text(image), R"({"bytes":[137,80,78,71,0],"mime":"image/png","width":2,"height":3})");
  EXPECT_EQ(error_of<commands::ClipboardImage>(R"({"bytes":"iVBORw==","mime":"image/png","width":1,"height":1})"),
            R"(invalid type: string "iVBORw==", expected a sequence)");
}

// Every failure message is matched in full, so any change to its wording breaks these cases.
TEST(WireRecordsPublish, ReadingFailuresNameTheKeyOrVariant) {
  constexpr auto claude = R"("add_dirs":[],"session_uuid":"u","extra_args":[])";
  // Removes one key and its value from a comma-joined field list, then wraps the rest in braces.
  // It erases from the quoted key through the next comma. For the last field there is no comma
  // after it, so it erases to the end and drops the comma left behind. For example, removing
  // add_dirs from claude leaves the session id and extra args, and removing extra_args leaves the
  // first two fields. The key must be present, and the removed value must hold no comma.
  const auto without = [](std::string fields, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\":";
    const auto at = fields.find(quoted);
    auto end = fields.find(',', at);
    fields.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (!fields.empty() && fields.back() == ',') fields.pop_back();
    return "{" + fields + "}";
  };
  constexpr auto input = R"("title":"T","body":"b","body_format":"html","status":"draft")";
  constexpr auto fetch = R"("url":"https://a","headers":[],"body":"{}","sse":false)";

  std::vector<TextCase> cases;
  // Each of these keys is required, so removing any one of them must be reported by its name.
  for (const auto* key : {"session_uuid", "add_dirs", "extra_args"}) {
    cases.push_back(
        {error_of<commands::ClaudeSpawnRequest>, without(claude, key), "missing field `" + std::string(key) + "`"});
  }
  for (const auto* key : {"title", "body", "body_format", "status"}) {
    cases.push_back({error_of<publish::PublishInput>, without(input, key), "missing field `" + std::string(key) + "`"});
  }
  for (const auto* key : {"url", "headers", "body", "sse"}) {
    cases.push_back(
        {error_of<commands::AiFetchRequest>, without(fetch, key), "missing field `" + std::string(key) + "`"});
  }
  // Fixed inputs for the other failures. Tags are matched case-sensitively, and a missing tag key
  // counts as a missing field. -1 is refused for an unsigned 64-bit field, and 4294967296 is one
  // past the unsigned 32-bit maximum. A one-element header pair is refused, and so is a null
  // resume, even though a missing one defaults to false.
  const std::vector<TextCase> fixed = {
      {error_of<models::HostConfig>, R"({"id":"h","name":"n","provider":"S3"})",
       "unknown variant `S3`, expected one of `qiniu`, `aliyun_oss`, `s3`, `imgur`, `smms`, `custom`"},
      {error_of<models::ChannelConfig>, R"({"id":"c","name":"n","platform":"wordpress"})",
       "unknown variant `wordpress`, expected one of `ghost`, `wordpress_self_hosted`, `wordpress_com`, `medium`"},
      {error_of<models::ChannelConfig>, R"({"id":"c","name":"n","token":"t"})", "missing field `platform`"},
      {error_of<publish::BodyFormat>, R"("HTML")", "unknown variant `HTML`, expected `html` or `markdown`"},
      {error_of<publish::PublishInput>,
       R"({"title":"T","body":"b","body_format":"html","status":"s","featured_media_id":-1})",
       "invalid value: integer `-1`, expected u64"},
      {error_of<commands::ClipboardImage>, R"({"bytes":[],"mime":"m","width":4294967296,"height":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {error_of<commands::AiFetchRequest>, R"({"url":"u","headers":[["a"]],"body":"","sse":true})",
       "invalid length 1, expected a tuple of size 2"},
      {error_of<commands::ClaudeSpawnRequest>, R"({"add_dirs":[],"session_uuid":"u","extra_args":[],"resume":null})",
       "invalid type: null, expected a boolean"},
      {[](std::string_view text) {
         // Command arguments report failures by throwing ArgumentError, whose message puts the key
         // and command name before the inner reading error.
         try {
           wire::decode_argument<models::ProviderConfig>(wire::parse(text), "config", "upload_image_s3");
           // A decode that succeeds returns a marker that cannot match the expected message, so
           // the case fails.
           return std::string("<no error>");
         } catch (const wire::ArgumentError& error) {
           return std::string(error.what());
         }
       },
       R"({"config":{"provider":"r2"}})",
       "invalid args `config` for command `upload_image_s3`: unknown variant `r2`, expected one of `qiniu`, "
       "`aliyun_oss`, `s3`, `imgur`, `smms`, `custom`"},
  };
  // The generated cases run first, then the fixed ones.
  cases.insert(cases.end(), fixed.begin(), fixed.end());
  expect_all(cases);
}

// Describing a record also adds the records it refers to, each right after the first record that
// uses it, so the ten described types give fifteen entries.
TEST(WireRecordsPublish, SchemaHoldsEachTypeUnderItsModuleWithItsWidths) {
  wire::TypeSchema schema;
  schema.describe<commands::PandocStatus>();
  schema.describe<models::ImageHostSettings>();
  schema.describe<UploadResult>();
  schema.describe<models::PublishSettings>();
  schema.describe<publish::PublishInput>();
  schema.describe<publish::PublishResult>();
  schema.describe<commands::PostImageUploadResult>();
  schema.describe<commands::ClipboardImage>();
  schema.describe<commands::AiFetchRequest>();
  schema.describe<commands::ClaudeSpawnRequest>();

  std::vector<std::string> paths;
  // Each schema entry carries its module path under path, so collecting the paths in order checks
  // both which types are present and their order.
  for (const auto& record : schema.records()) paths.push_back(record["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "kestrane_lib::commands::export::PandocStatus",
                       "kestrane_lib::models::image_host::ImageHostSettings",
                       "kestrane_lib::models::image_host::HostConfig",
                       "kestrane_lib::models::image_host::ProviderConfig",
                       "kestrane_lib::services::image_host::types::UploadResult",
                       "kestrane_lib::models::publish::PublishSettings",
                       "kestrane_lib::models::publish::ChannelConfig",
                       "kestrane_lib::models::publish::PlatformConfig",
                       "kestrane_lib::services::publish::types::PublishInput",
                       "kestrane_lib::services::publish::types::BodyFormat",
                       "kestrane_lib::services::publish::types::PublishResult",
                       "kestrane_lib::commands::publish::PostImageUploadResult",
                       "kestrane_lib::commands::publish::ClipboardImage",
                       "kestrane_lib::commands::ai_bridge::AiFetchRequest",
                       "kestrane_lib::commands::claude_bridge::ClaudeSpawnRequest",
                   }));

  // Looks up a record by its path and writes the type of the field at a declared position. Index 8
  // of the publish input is the ninth key in its canonical text, the featured media id.
  const auto field_type = [&](std::string_view path, std::size_t index) {
    return wire::write_compact(schema.find(path)->at("fields")[index]["type"]);
  };
  // An optional unsigned 64-bit field is described as nullable around the primitive and keeps its
  // width.
  EXPECT_EQ(field_type("kestrane_lib::services::publish::types::PublishInput", 8),
            R"({"kind":"nullable","inner":{"kind":"primitive","name":"uint64"}})");
  EXPECT_EQ(field_type("kestrane_lib::commands::publish::PostImageUploadResult", 1),
            R"({"kind":"primitive","name":"uint64"})");
  // The byte list is a list of uint8, matching the numbers it is written as, and the width at
  // index 2 is uint32.
  EXPECT_EQ(field_type("kestrane_lib::commands::publish::ClipboardImage", 0),
            R"({"kind":"list","items":{"kind":"primitive","name":"uint8"}})");
  EXPECT_EQ(field_type("kestrane_lib::commands::publish::ClipboardImage", 2),
            R"({"kind":"primitive","name":"uint32"})");

  // The enumeration records that its variants are renamed to lowercase. Its doc keeps the leading
  // space and the line break of its source comment.
  const auto& body_format = *schema.find("kestrane_lib::services::publish::types::BodyFormat");
  EXPECT_EQ(body_format["rename_all"], "lowercase");
  EXPECT_EQ(body_format["doc"],
            " Body format selector. Ghost / WordPress consume HTML; Medium consumes\n Markdown natively.");
  EXPECT_EQ(schema.find("kestrane_lib::services::image_host::types::UploadResult")->at("doc"),
            " Result of a successful upload.");
  // The tagged platform config records its tag key and has no blanket renaming, so each variant is
  // named one by one. The third variant, at index 2, carries its wire name as an explicit rename.
  const auto& platform = *schema.find("kestrane_lib::models::publish::PlatformConfig");
  EXPECT_EQ(platform["tag"], "platform");
  EXPECT_EQ(platform["rename_all"], nullptr);
  EXPECT_EQ(platform["variants"][2]["rename"], "wordpress_com");
}

}  // namespace
