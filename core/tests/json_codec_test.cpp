/*
 * Checks how the wire codec turns typed values to and from JSON: the exact reason texts for values
 * of the wrong shape, float text, flattened tagged variants, defaults, renames and omit rules,
 * nesting limits, decoding of command arguments, and the type schema built from the same shape
 * declarations. Local records declare their shape through a wire_shape overload taking
 * wire::type<T>, which the codec and TypeSchema use for reading, writing and describing. error_of
 * gives the reason text of a failed read ("<no error>" when the read succeeds), and rewritten
 * reads text and writes it back, so one call checks both directions.
 */
#include "lib/dispatch/command_args.hpp"
#include "lib/wire/type_schema.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/file_state.hpp"
#include "models/image_host.hpp"
#include "models/publish.hpp"
#include "models/template_file.hpp"
#include "support/wire_text.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace wire = kestrane::wire;
namespace models = kestrane::models;
using wire::Json;

// A record of the kind the project and settings files use, for the rules no
// demonstration record combines: a renamed field, a default that is not zero,
// a record omitted by a predicate, pairs and a map.
struct Prefs {
  // Left out on read stays unset, and when unset it is not written.
  std::optional<std::string> sort_mode;
};

// A Prefs counts as default when sort_mode is unset; Sample's view field uses this to be left out
// of the output.
bool is_default_prefs(const Prefs& prefs) { return !prefs.sort_mode.has_value(); }

constexpr auto wire_shape(wire::type<Prefs>) {
  return wire::record<Prefs>("Prefs", "test",
                             wire::field("sort_mode", &Prefs::sort_mode).with_default().omit_if_null());
}

struct Sample {
  std::string name;
  // Travels under the key "type"; a key "project_type" in the input is ignored and leaves the
  // field at its default, the empty string.
  std::string project_type;
  // A default that is not zero: a missing daily_goal keeps 2000, while an explicit 0 is read and
  // written as 0.
  std::uint32_t daily_goal = 2000;
  Prefs view;
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::string, bool> enabled;
  // Has a default but no omit rule, so an unset value is written as null.
  std::optional<std::int64_t> sort_order;
};

// The order of the field declarations is the order in which keys are written.
constexpr auto wire_shape(wire::type<Sample>) {
  return wire::record<Sample>(
      "Sample", "test", wire::field("name", &Sample::name),
      wire::field("project_type", &Sample::project_type).rename("type").with_default(),
      wire::field("daily_goal", &Sample::daily_goal).with_default(),
      wire::field("view", &Sample::view).with_default().omit_if("is_default_prefs", &is_default_prefs),
      wire::field("headers", &Sample::headers), wire::field("enabled", &Sample::enabled).with_default(),
      wire::field("sort_order", &Sample::sort_order).with_default());
}

using kestrane::test::error_of;
using kestrane::test::rewritten;

// One expected reason: the reader, the input text and the exact message it must give.
struct ErrorCase {
  std::function<std::string(std::string_view)> read;
  std::string input;
  std::string expected;
};

TEST(WireCodec, ReasonsForValuesOfTheWrongShape) {
  using U8s = std::vector<std::uint8_t>;
  using Pair = std::pair<std::string, std::string>;
  // A number written as a float is refused for an integer type even at 1.0. "-0" reads as the
  // float -0.0. A value past the u64 range parses as a float and is shown in shortest form.
  // 9223372036854775808 still parses as an integer, so it fails as a value outside i64 and not as
  // a type error. Pairs give one reason for too few elements and another for too many. Records
  // refuse duplicate keys. Variant names must match the renamed text exactly, case included. For
  // HostConfig, the wrong type of id is reported instead of the unknown provider.
  const ErrorCase cases[] = {
      {error_of<std::uint32_t>, "1.5", "invalid type: floating point `1.5`, expected u32"},
      {error_of<std::uint32_t>, "1.0", "invalid type: floating point `1.0`, expected u32"},
      {error_of<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
      {error_of<std::uint32_t>, "-0", "invalid type: floating point `-0.0`, expected u32"},
      {error_of<std::int32_t>, "-0", "invalid type: floating point `-0.0`, expected i32"},
      {error_of<std::int64_t>, "1e20", "invalid type: floating point `1e20`, expected i64"},
      {error_of<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {error_of<std::uint64_t>, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {error_of<std::uint16_t>, R"("7")", R"(invalid type: string "7", expected u16)"},
      {error_of<std::int64_t>, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {error_of<std::string>, "null", "invalid type: null, expected a string"},
      {error_of<std::string>, "5", "invalid type: integer `5`, expected a string"},
      {error_of<bool>, R"("a\"b\n")", R"(invalid type: string "a\"b\n", expected a boolean)"},
      {error_of<double>, "true", "invalid type: boolean `true`, expected f64"},
      {error_of<std::vector<std::string>>, R"("x")", R"(invalid type: string "x", expected a sequence)"},
      {error_of<U8s>, "[1,256]", "invalid value: integer `256`, expected u8"},
      {error_of<std::map<std::string, bool>>, "[]", "invalid type: sequence, expected a map"},
      {error_of<Pair>, R"(["a"])", "invalid length 1, expected a tuple of size 2"},
      {error_of<Pair>, R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {error_of<models::FileEntry>, "[]", "invalid length 0, expected struct FileEntry with 7 elements"},
      {error_of<models::FileEntry>, R"({"name":"a","is_dir":false,"size":1})", "missing field `path`"},
      {error_of<models::FileEntry>, R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {error_of<models::TemplateSource>, R"("Bundled")", "unknown variant `Bundled`, expected `bundled` or `project`"},
      {error_of<models::TemplateMode>, "5", "invalid type: integer `5`, expected enum TemplateMode"},
      {error_of<models::TemplateFileSummary>, R"({"id":"a","source":"project","name":"n"})", "missing field `mode`"},
      {error_of<models::ProviderConfig>, R"({"provider":"s4"})",
       "unknown variant `s4`, expected one of `qiniu`, `aliyun_oss`, `s3`, `imgur`, `smms`, `custom`"},
      {error_of<models::ProviderConfig>, R"({"client_id":"x"})", "missing field `provider`"},
      {error_of<models::ProviderConfig>, R"({"provider":"imgur","client_id":"x","provider":"imgur"})",
       "duplicate field `provider`"},
      {error_of<models::ProviderConfig>, R"({"provider":5})", "invalid type: integer `5`, expected variant identifier"},
      {error_of<models::ProviderConfig>, R"("s3")",
       R"(invalid type: string "s3", expected internally tagged enum ProviderConfig)"},
      {error_of<models::HostConfig>, R"({"provider":"imgur","name":"n"})", "missing field `id`"},
      {error_of<models::HostConfig>, R"({"id":"1","client_id":"c"})", "missing field `name`"},
      {error_of<models::HostConfig>, R"({"id":"1","name":"n","provider":"imgur"})", "missing field `client_id`"},
      {error_of<models::HostConfig>, R"({"provider":"nope","name":"n","id":5})",
       "invalid type: integer `5`, expected a string"},
      {error_of<models::HostConfig>,
       R"({"id":"1","name":"n","provider":"s3","access_key_id":"a","secret_access_key":"s","bucket":"b","bucket":"c","region":"r"})",
       "duplicate field `bucket`"},
      {error_of<models::ImageHostSettings>, R"({"hosts":null})", "invalid type: null, expected a sequence"},
      {error_of<models::ImageHostSettings>, R"({"hosts":[5]})",
       "invalid type: integer `5`, expected struct HostConfig"},
      {error_of<models::PublishSettings>, R"({"channels":[{"id":"1","name":"n","platform":"WordPressCom"}]})",
       "unknown variant `WordPressCom`, expected one of `ghost`, `wordpress_self_hosted`, `wordpress_com`, `medium`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(WireCodec, NegativeZeroKeepsItsSign) {
  // Reading "-0" keeps the negative sign, and writing it gives "-0.0", while a plain 0 stays the
  // integer 0.
  EXPECT_TRUE(std::signbit(wire::from_text<double>("-0")));
  EXPECT_EQ(rewritten<Json>("[-0,0]"), "[-0.0,0]");
}

TEST(WireCodec, FloatsInReasonsUseTheShortestExactText) {
  // Each value gets the shortest text that reads back exactly, and whole values gain ".0". Text
  // stays positional up to 1e15 and switches to an exponent from 1e16; small values like 1.5e-7
  // use an exponent while 0.001234 does not.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {1.0, "1.0"},
      {-0.5, "-0.5"},
      {0.0, "0.0"},
      {1e20, "1e20"},
      {1.5e-7, "1.5e-7"},
      {0.001234, "0.001234"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {123.456, "123.456"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(wire::format_float(value), text) << text;
}

TEST(WireCodec, FlattenedTaggedEntriesAreWrittenFlatInDeclaredOrder) {
  // The flattened config is written after id and name: the "provider" tag first, then the
  // variant's fields in declared order. Unset optionals such as endpoint are left out.
  models::HostConfig s3{"h1", "R2", models::provider::S3{"a", "s", "b", "auto", {}, {}, {}}};
  EXPECT_EQ(
      wire::to_text(s3),
      R"({"id":"h1","name":"R2","provider":"s3","access_key_id":"a","secret_access_key":"s","bucket":"b","region":"auto"})");

  // Once set, endpoint and custom_domain appear at their declared places, after region.
  std::get<models::provider::S3>(s3.config).endpoint = "https://r2.example";
  std::get<models::provider::S3>(s3.config).custom_domain = "https://cdn.example";
  EXPECT_EQ(
      wire::to_text(s3),
      R"({"id":"h1","name":"R2","provider":"s3","access_key_id":"a","secret_access_key":"s","bucket":"b","region":"auto","endpoint":"https://r2.example","custom_domain":"https://cdn.example"})");

  // Publishing channels follow the same layout, with "platform" as the tag.
  const models::ChannelConfig medium{"c1", "Blog", models::platform::Medium{"t"}};
  EXPECT_EQ(wire::to_text(medium), R"({"id":"c1","name":"Blog","platform":"medium","token":"t"})");

  // A command argument is the bare tagged object.
  EXPECT_EQ(wire::to_text(models::ProviderConfig(models::provider::Smms{})), R"({"provider":"smms"})");
}

TEST(WireCodec, TaggedEntriesReadWithTheTagAnywhereAndOtherVariantsKeysIgnored) {
  // The tag may come anywhere. Keys of other variants ("token") and unknown keys ("x") are ignored
  // on read and dropped on write, and the Ghost fields are written back in declared order.
  const auto ghost = wire::from_text<models::ChannelConfig>(
      R"({"api_key":"k:00","platform":"ghost","token":"other variant","id":"c","admin_url":"https://g","name":"G","x":[{}]})");
  ASSERT_TRUE(std::holds_alternative<models::platform::Ghost>(ghost.config));
  EXPECT_EQ(wire::to_text(ghost),
            R"({"id":"c","name":"G","platform":"ghost","admin_url":"https://g","api_key":"k:00"})");

  const auto smms = wire::from_text<models::ProviderConfig>(R"({"provider":"smms"})");
  // A variant field missing from the input reads as unset.
  EXPECT_FALSE(std::get<models::provider::Smms>(smms).api_token.has_value());

  // An explicit null custom_domain reads as unset and is then omitted on write.
  const auto oss = wire::from_text<models::ProviderConfig>(
      R"({"provider":"aliyun_oss","access_key_id":"i","access_key_secret":"s","bucket":"b","endpoint":"oss.example","custom_domain":null})");
  EXPECT_EQ(
      wire::to_text(oss),
      R"({"provider":"aliyun_oss","access_key_id":"i","access_key_secret":"s","bucket":"b","endpoint":"oss.example"})");
}

TEST(WireCodec, SettingsRecordsRoundTripAndFillDefaults) {
  // Missing fields take their defaults and unknown keys are dropped, so the output shows only
  // declared fields.
  EXPECT_EQ(rewritten<models::ImageHostSettings>("{}"), R"({"hosts":[],"auto_on_paste":false})");
  EXPECT_EQ(rewritten<models::PublishSettings>(R"({"unknown":1})"), R"({"channels":[]})");

  const std::string every_provider =
      R"({"hosts":[)"
      R"({"id":"1","name":"Q","provider":"qiniu","access_key":"a","secret_key":"s","bucket":"b","domain":"https://d"},)"
      R"({"id":"2","name":"O","provider":"aliyun_oss","access_key_id":"i","access_key_secret":"s","bucket":"b","endpoint":"e","custom_domain":"c"},)"
      R"({"id":"3","name":"S","provider":"s3","access_key_id":"i","secret_access_key":"s","bucket":"b","region":"r","endpoint":"e","path_prefix":"p/","custom_domain":"c"},)"
      R"({"id":"4","name":"I","provider":"imgur","client_id":"c"},)"
      R"({"id":"5","name":"M","provider":"smms","api_token":"t"},)"
      R"({"id":"6","name":"C","provider":"custom","post_url":"https://u","bearer":"b"}],)"
      R"("active_host_id":"3","auto_on_paste":true})";
  // Exact round trips show that each provider's fields are written in the order this text uses.
  EXPECT_EQ(rewritten<models::ImageHostSettings>(every_provider), every_provider);

  const std::string every_platform =
      R"({"channels":[)"
      R"({"id":"1","name":"G","platform":"ghost","admin_url":"a","api_key":"k"},)"
      R"({"id":"2","name":"W","platform":"wordpress_self_hosted","site_url":"s","username":"u","app_password":"p"},)"
      R"({"id":"3","name":"C","platform":"wordpress_com","site_id_or_domain":"d","access_token":"t"},)"
      R"({"id":"4","name":"M","platform":"medium","token":"t"}]})";
  EXPECT_EQ(rewritten<models::PublishSettings>(every_platform), every_platform);
}

TEST(WireCodec, NullableFieldsWithoutOmitRuleAreWrittenAsNull) {
  // FileEntry has no omit rule for mtime and ctime, so unset values are written as null.
  models::FileEntry entry{"a.md", "/p/a.md", false, 3, std::nullopt, std::nullopt};
  EXPECT_EQ(wire::to_text(entry),
            R"({"name":"a.md","path":"/p/a.md","is_dir":false,"size":3,"mtime":null,"ctime":null})");
  entry.mtime = -1000;
  EXPECT_EQ(rewritten<models::FileEntry>(wire::to_text(entry)),
            R"({"name":"a.md","path":"/p/a.md","is_dir":false,"size":3,"mtime":-1000,"ctime":null})");
  // A missing nullable key reads as null.
  EXPECT_EQ(rewritten<models::FileEntry>(R"({"size":3,"is_dir":true,"path":"/p","name":"p"})"),
            R"({"name":"p","path":"/p","is_dir":true,"size":3,"mtime":null,"ctime":null})");
}

TEST(WireCodec, CamelCaseRecordsAndKebabCaseEnumerations) {
  // The record uses camelCase keys (defaultFilename) and the mode enumeration uses kebab-case
  // ("new-file"); the unset third field is not written at all.
  const models::TemplateFile file{
      {"daily", models::TemplateSource::project, "Daily", models::TemplateMode::new_file, std::nullopt, std::nullopt},
      "# {{date}}",
      std::nullopt};
  const std::string text =
      R"({"summary":{"id":"daily","source":"project","name":"Daily","mode":"new-file","description":null,"defaultFilename":null},"body":"# {{date}}"})";
  EXPECT_EQ(wire::to_text(file), text);
  EXPECT_EQ(rewritten<models::TemplateFile>(text), text);

  // The snake_case key names no field of a camelCase record.
  const auto summary = wire::from_text<models::TemplateFileSummary>(
      R"({"id":"a","source":"bundled","name":"n","mode":"insert","default_filename":"x.md"})");
  // The snake_case key is ignored as unknown, so the field stays unset.
  EXPECT_FALSE(summary.default_filename.has_value());
  EXPECT_EQ(wire::from_text<models::TemplateMode>(R"("insert")"), models::TemplateMode::insert);
}

TEST(WireCodec, RenamesDefaultsPredicatesPairsAndMaps) {
  // "headers" is given even here, since it has no with_default.
  const auto sample = wire::from_text<Sample>(R"({"name":"n","project_type":"ignored","headers":[]})");
  EXPECT_EQ(sample.project_type, "");
  EXPECT_EQ(sample.daily_goal, 2000u);
  EXPECT_EQ(wire::to_text(sample),
            R"({"name":"n","type":"","daily_goal":2000,"headers":[],"enabled":{},"sort_order":null})");

  const std::string full =
      R"({"name":"n","type":"novel","daily_goal":0,"view":{"sort_mode":"name"},"headers":[["a","1"],["b","2"]],"enabled":{"x":true,"y":false},"sort_order":-3})";
  // An explicit 0 goal, a non-default view, pairs written as two-element arrays, a map and a
  // negative sort_order all round trip unchanged.
  EXPECT_EQ(rewritten<Sample>(full), full);

  // A map keeps the last of a repeated key, as an unknown key may repeat.
  const auto maps = wire::from_text<Sample>(R"({"name":"n","headers":[],"z":1,"z":2,"enabled":{"x":true,"x":false}})");
  EXPECT_EQ(maps.enabled, (std::map<std::string, bool>{{"x", false}}));
}

TEST(WireCodec, NamesFollowTheRenameRules) {
  // An underscore is dropped and the next character is upper-cased, after letters and digits alike
  // ("base64_data" gives "base64Data").
  EXPECT_EQ(wire::camel_case_key("show_hidden"), "showHidden");
  EXPECT_EQ(wire::camel_case_key("base64_data"), "base64Data");
  EXPECT_EQ(wire::camel_case_key("since_start_ms"), "sinceStartMs");
  EXPECT_EQ(wire::camel_case_key("path"), "path");
  // snake_case puts "_" before each upper-case letter except the first; "S3" stays one word.
  // lower_case only lowers, which is why "WordPressCom" differs from the "wordpress_com" seen in
  // the errors.
  EXPECT_EQ(wire::rename_variant("AliyunOss", wire::RenameAll::snake_case), "aliyun_oss");
  EXPECT_EQ(wire::rename_variant("S3", wire::RenameAll::snake_case), "s3");
  EXPECT_EQ(wire::rename_variant("NewFile", wire::RenameAll::kebab_case), "new-file");
  EXPECT_EQ(wire::rename_variant("Markdown", wire::RenameAll::lower_case), "markdown");
  EXPECT_EQ(wire::rename_variant("WordPressCom", wire::RenameAll::lower_case), "wordpresscom");
}

TEST(WireText, SyntaxErrorsGiveReasonLineAndColumn) {
  // Reasons take the JSON library's wording plus the line and column; for "{} x" the column is 4,
  // where the stray "x" begins.
  const std::pair<const char*, const char*> cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column "
       "1"},
      {R"({"a" 1})",
       "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 column 6"},
      {"[1,\n  2,\n  }",
       "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 3 column 3"},
      {"{} x",
       "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input at line 1 column "
       "4"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(error_of<Json>(text), expected) << text;

  // The library quotes the bytes it read; the reason must stay text.
  const std::string reason = error_of<Json>("\"\xff\"");
  // The input byte is not valid UTF-8, but the reason that quotes it must still be valid text.
  EXPECT_TRUE(kestrane::utf8::is_valid(reason)) << reason;
  EXPECT_NE(reason.find("ill-formed UTF-8"), std::string::npos) << reason;
}

TEST(WireText, NestingIsLimitedWithoutExhaustingTheStack) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Depth exactly at the limit parses. One level deeper fails at column 129, so the limit is 128
  // brackets.
  EXPECT_EQ(wire::write_compact(wire::parse(nested(wire::max_nesting_depth))), nested(wire::max_nesting_depth));
  EXPECT_EQ(error_of<Json>(nested(wire::max_nesting_depth + 1)), "recursion limit exceeded at line 1 column 129");
  // A million open brackets fail at the same column, so parsing stops at the first level past the
  // limit.
  EXPECT_EQ(error_of<Json>(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 129");
  // A typed read uses the same limit. The "{" counts as one level, so the 128th "[" after the
  // 5-character `{"x":` is at column 5 + 128 = 133, and that level (129) is one too many.
  EXPECT_EQ(error_of<models::ImageHostSettings>(R"({"x":)" + std::string(100'000, '[')),
            "recursion limit exceeded at line 1 column 133");
  // Brackets inside strings do not count.
  EXPECT_EQ(error_of<Json>(R"(["\"[[)" + std::string(1000, '[') + R"("])"), "<no error>");
}

TEST(WireText, ObjectsWithManyKeysAndLongArraysAreRead) {
  std::string many_keys = R"({"hosts":[],)";
  // 200000 unknown keys before the one field that is checked must not stop the read.
  for (int i = 0; i < 200'000; ++i) many_keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many_keys += R"("auto_on_paste":true})";
  EXPECT_TRUE(wire::from_text<models::ImageHostSettings>(many_keys).auto_on_paste);

  std::string numbers = "[";
  // 1000000 numbers plus the final 0 give 1000001 bytes, each in the u8 range.
  for (int i = 0; i < 1'000'000; ++i) numbers += std::to_string(i % 256) + ",";
  numbers += "0]";
  EXPECT_EQ(wire::from_text<std::vector<std::uint8_t>>(numbers).size(), 1'000'001u);
}

TEST(WireText, WritingAStringThatIsNotUtf8Fails) {
  try {
    // Writing a string refuses bytes that are not valid UTF-8, and the error names the offending
    // byte's index, here 1.
    wire::write_compact(Json("a\xff"));
    FAIL() << "no error";
  } catch (const wire::WriteError& error) {
    EXPECT_STREQ(error.what(), "invalid UTF-8 byte at index 1: 0xFF");
  }
}

TEST(CommandArgs, ArgumentFailuresNameKeyAndCommand) {
  const Json body = wire::parse(
      R"({"path":"/a","showHidden":"yes","startLine":-1,"settings":{"channels":[{"id":"1","name":"n"}]},"dup":1,"dup":2})");
  // Gives the ArgumentError text, or "<no error>" when decoding succeeds.
  const auto failure = [&](auto read) {
    try {
      read();
      return std::string("<no error>");
    } catch (const wire::ArgumentError& error) {
      return std::string(error.what());
    }
  };
  // The dispatcher's own words, for every command.
  const std::string missing_path =
      "invalid args `path` for command `read_file`: command read_file missing required key path";
  // A missing key, and a body that is not an object, give the same "missing required key" reason.
  EXPECT_EQ(failure([&] { wire::decode_argument<std::string>(Json::object(), "path", "read_file"); }), missing_path);
  EXPECT_EQ(failure([&] { wire::decode_argument<std::string>(Json::array(), "path", "read_file"); }), missing_path);
  // An explicit null for a required string is a type error, not a missing key.
  EXPECT_EQ(failure([&] { wire::decode_argument<std::string>(wire::parse(R"({"path":null})"), "path", "read_file"); }),
            "invalid args `path` for command `read_file`: invalid type: null, expected a string");
  // An optional argument that is present is still type-checked.
  EXPECT_EQ(
      failure([&] { wire::decode_argument<std::optional<bool>>(body, "showHidden", "list_directory"); }),
      R"(invalid args `showHidden` for command `list_directory`: invalid type: string "yes", expected a boolean)");
  EXPECT_EQ(failure([&] { wire::decode_argument<std::uint32_t>(body, "startLine", "rope_get_lines"); }),
            "invalid args `startLine` for command `rope_get_lines`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(failure([&] { wire::decode_argument<models::PublishSettings>(body, "settings", "set_publish_settings"); }),
            "invalid args `settings` for command `set_publish_settings`: missing field `platform`");
  // The bytes-payload reason is only built here, not thrown.
  EXPECT_EQ(wire::bytes_payload_error("path", "read_file").what(),
            std::string("invalid args `path` for command `read_file`: command read_file expected a value for key "
                        "path but the IPC call used a bytes payload"));

  EXPECT_EQ(wire::decode_argument<std::string>(body, "path", "read_file"), "/a");
  // A missing key and an explicit null both give nullopt for an optional argument.
  EXPECT_EQ(wire::decode_argument<std::optional<std::string>>(body, "missing", "set_pandoc_path"), std::nullopt);
  EXPECT_EQ(
      wire::decode_argument<std::optional<std::string>>(wire::parse(R"({"path":null})"), "path", "set_pandoc_path"),
      std::nullopt);
  // A repeated key in the argument body takes its last value.
  EXPECT_EQ(wire::decode_argument<std::uint32_t>(body, "dup", "c"), 2u);
}

// A record that reaches itself through its fields.
struct Outline {
  std::string title;
  // Holds Outline itself, so describing it must not recurse without end.
  std::vector<Outline> children;
};

constexpr auto wire_shape(wire::type<Outline>) {
  return wire::record<Outline>("Outline", "test", wire::field("title", &Outline::title),
                               wire::field("children", &Outline::children));
}

TEST(TypeSchema, ARecordThatReachesItselfIsEnteredOnceAndNamedByReference) {
  wire::TypeSchema schema;
  // A record is entered once and named by its path wherever it appears, here inside nullable.
  EXPECT_EQ(wire::write_compact(schema.describe<std::optional<Outline>>()),
            R"({"kind":"nullable","inner":{"kind":"ref","path":"test::Outline"}})");
  ASSERT_EQ(schema.records().size(), 1u);
  // The recursive children field refers back to the same entry.
  EXPECT_EQ(wire::write_compact(schema.find("test::Outline")->at("fields")[1]["type"]),
            R"({"kind":"list","items":{"kind":"ref","path":"test::Outline"}})");
}

TEST(TypeSchema, EachTypeIsEnteredOnceWithItsRules) {
  wire::TypeSchema schema;
  // Records are entered in the order first reached: ProviderConfig comes after HostConfig because
  // it is reached through HostConfig's config field, and describing an already entered type adds
  // nothing.
  EXPECT_EQ(wire::write_compact(schema.describe<std::vector<models::HostConfig>>()),
            R"({"kind":"list","items":{"kind":"ref","path":"kestrane_lib::models::image_host::HostConfig"}})");
  schema.describe<models::ImageHostSettings>();
  schema.describe<std::optional<models::HostConfig>>();
  schema.describe<models::TemplateFile>();
  schema.describe<std::vector<models::TemplateFileSummary>>();

  std::vector<std::string> paths;
  for (const auto& record : schema.records()) paths.push_back(record["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"kestrane_lib::models::image_host::HostConfig",
                                             "kestrane_lib::models::image_host::ProviderConfig",
                                             "kestrane_lib::models::image_host::ImageHostSettings",
                                             "kestrane_lib::commands::template_files::TemplateFile",
                                             "kestrane_lib::commands::template_files::TemplateFileSummary",
                                             "kestrane_lib::commands::template_files::TemplateSource",
                                             "kestrane_lib::commands::template_files::TemplateMode"}));

  const Json& host = *schema.find("kestrane_lib::models::image_host::HostConfig");
  // The config field is marked as flattened and carries its documentation text.
  EXPECT_EQ(
      wire::write_compact(host["fields"][2]),
      R"({"name":"config","wire_name":"config","type":{"kind":"ref","path":"kestrane_lib::models::image_host::ProviderConfig"},)"
      R"("doc":" Provider-specific config; the discriminant lives at the `provider` field\n (flattened into the parent on the wire).",)"
      R"("default":false,"omit_when":null,"flatten":true,"rename":null})");

  const Json& provider = *schema.find("kestrane_lib::models::image_host::ProviderConfig");
  EXPECT_EQ(provider["tag"], "provider");
  EXPECT_EQ(provider["rename_all"], "snake_case");
  EXPECT_EQ(provider["variants"][1]["wire_name"], "aliyun_oss");
  // The fifth field of the s3 variant is nullable endpoint, which has a default and is omitted
  // when null.
  EXPECT_EQ(
      wire::write_compact(provider["variants"][2]["fields"][4]),
      R"({"name":"endpoint","wire_name":"endpoint","type":{"kind":"nullable","inner":{"kind":"primitive","name":"string"}},)"
      R"("doc":" Set for non-AWS S3-compatible endpoints (R2, MinIO).","default":true,"omit_when":"is_null","flatten":false,"rename":null})");

  const Json& summary = *schema.find("kestrane_lib::commands::template_files::TemplateFileSummary");
  EXPECT_EQ(summary["fields"][5]["name"], "default_filename");
  // The declared name keeps snake_case and only wire_name is camelCase.
  EXPECT_EQ(summary["fields"][5]["wire_name"], "defaultFilename");
  EXPECT_EQ(
      wire::write_compact(schema.find("kestrane_lib::commands::template_files::TemplateMode")->at("variants")),
      R"([{"name":"Insert","wire_name":"insert","rename":null,"fields":[]},{"name":"NewFile","wire_name":"new-file","rename":null,"fields":[]}])");
}

TEST(TypeSchema, FieldRulesAndPrimitivesAreDescribed) {
  wire::TypeSchema schema;
  // add registers the record directly, with no outer type description.
  schema.add<Sample>();
  const Json& fields = schema.find("test::Sample")->at("fields");
  // A renamed field records the rename, and wire_name follows it.
  EXPECT_EQ(fields[1]["rename"], "type");
  EXPECT_EQ(fields[1]["wire_name"], "type");
  EXPECT_EQ(fields[2]["type"]["name"], "uint32");
  // The omit rule is recorded by the predicate name given to omit_if.
  EXPECT_EQ(fields[3]["omit_when"], "is_default_prefs");
  // A pair is described as a two-item tuple, and the optional sort_order as nullable with an int64
  // inside.
  EXPECT_EQ(
      wire::write_compact(fields[4]["type"]),
      R"({"kind":"list","items":{"kind":"tuple","items":[{"kind":"primitive","name":"string"},{"kind":"primitive","name":"string"}]}})");
  EXPECT_EQ(wire::write_compact(fields[5]["type"]), R"({"kind":"map","values":{"kind":"primitive","name":"bool"}})");
  EXPECT_EQ(fields[6]["type"]["inner"]["name"], "int64");
}

}  // namespace
