// Seeded random JSON against the reader of every argument type of every
// command, and against the dispatcher with every command bound. The values
// follow the schema of the type they are thrown at (record keys, variant
// names, tags) with random damage at every level, so that most of them get
// deep into the readers before they fail. Runs under the sanitizers too.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "commands/catalog.hpp"
#include "lib/program/command_schema.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/dispatch_harness.hpp"

namespace kestrane {
namespace {

using wire::Json;

// Builds JSON values from schema type expressions, which are objects keyed by "kind", using one
// mt19937 so that a seed always gives the same sequence. It keeps a reference to the schema, which
// must outlive it.
class RandomJson {
 public:
  RandomJson(const wire::TypeSchema& schema, std::uint32_t seed) : schema_(schema), engine_(seed) {}

  // A value shaped like `expr`, damaged here and there.
  Json shaped(const Json& expr, int depth = 0) {
    // Six percent of values at every level are swapped for arbitrary noise, so damage can appear
    // at any depth.
    if (chance(0.06)) return noise(depth);
    const std::string& kind = expr.at("kind").get_ref<const std::string&>();
    if (kind == "nullable") return chance(0.25) ? Json(nullptr) : shaped(expr.at("inner"), depth);
    if (kind == "primitive") return primitive(expr.at("name").get_ref<const std::string&>());
    if (kind == "list") {
      Json out = Json::array();
      // A list has 0 to 4 items, and only 0 past depth 6, which bounds nested lists.
      const std::size_t n = pick(depth > 6 ? 1 : 5);
      for (std::size_t i = 0; i < n; ++i) out.push_back(shaped(expr.at("items"), depth + 1));
      return out;
    }
    if (kind == "map") {
      Json out = Json::object();
      const std::size_t n = pick(4);
      for (std::size_t i = 0; i < n; ++i) wire::append_member(out, text(), shaped(expr.at("values"), depth + 1));
      return out;
    }
    if (kind == "tuple") {
      Json out = Json::array();
      for (const Json& item : expr.at("items")) out.push_back(shaped(item, depth + 1));
      if (chance(0.1)) out.push_back(noise(depth + 1));
      return out;
    }
    // The result of find is dereferenced without a check, so every "path" in an expression must
    // name a schema type. Unknown kinds fall through to noise.
    if (kind == "ref") return described(*schema_.find(expr.at("path").get_ref<const std::string&>()), depth);
    return noise(depth);
  }

  // Any JSON value.
  Json noise(int depth) {
    // Past depth 4 only the scalar cases 0 to 4 can be picked, which ends the recursion through
    // arrays and objects.
    switch (pick(depth > 4 ? 5 : 7)) {
      case 0: return nullptr;
      case 1: return chance(0.5);
      case 2: return primitive("int64");
      case 3: return primitive("float64");
      case 4: return text();
      case 5: {
        Json out = Json::array();
        for (std::size_t n = pick(4); n > 0; --n) out.push_back(noise(depth + 1));
        return out;
      }
      default: {
        Json out = Json::object();
        for (std::size_t n = pick(4); n > 0; --n) wire::append_member(out, text(), noise(depth + 1));
        return out;
      }
    }
  }

 private:
  Json described(const Json& record, int depth) {
    if (record.at("kind") == "record") {
      Json out = Json::object();
      add_fields(out, record.at("fields"), depth);
      return out;
    }
    const Json& variants = record.at("variants");
    const Json& variant = variants.at(pick(variants.size()));
    // An enum with no tag is a bare string, a valid wire name 90% of the time. A tagged variant
    // puts its tag member first, leaves it out 5% of the time, and gives it a noise value in 10%
    // of the rest.
    if (record.at("tag").is_null()) return chance(0.9) ? Json(variant.at("wire_name")) : Json(text());
    Json out = Json::object();
    if (!chance(0.05)) {
      const std::string tag = record.at("tag");
      wire::append_member(out, tag, chance(0.9) ? variant.at("wire_name") : noise(depth + 1));
    }
    add_fields(out, variant.at("fields"), depth);
    return out;
  }

  // Each field is left out 8% of the time. A flattened field that came out as an object is spliced
  // into the parent. A duplicate key is appended 3% of the time, and an unknown key is added at
  // the end 10% of the time.
  void add_fields(Json& out, const Json& fields, int depth) {
    for (const Json& field : fields) {
      if (chance(0.08)) continue;
      Json value = shaped(field.at("type"), depth + 1);
      if (field.at("flatten").get<bool>() && value.is_object()) {
        for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) wire::append_member(out, key, member);
        continue;
      }
      wire::append_member(out, field.at("wire_name").get<std::string>(), std::move(value));
      if (chance(0.03)) wire::append_member(out, field.at("wire_name").get<std::string>(), noise(depth + 1));
    }
    if (chance(0.1)) wire::append_member(out, text(), noise(depth + 1));
  }

  Json primitive(const std::string& name) {
    if (name == "bool") return chance(0.5);
    if (name == "string") return text();
    // The numbers sit on both sides of the 8-, 16- and 32-bit unsigned limits and include the
    // int64 and uint64 limits and non-integers, so readers of narrow types meet values out of
    // their range.
    static const std::vector<Json> numbers = {
        0, 1, -1, 7, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(), 1.5, -0.0, 1e300, -2.5e-7};
    return numbers[pick(numbers.size())];
  }

  std::string text() {
    static const std::vector<std::string> texts = {"",     "a",         "project", "bundled", "talk",  "s3",
                                                   "medium", "päth/ü.md", "🙂",      "\t\n",    "a\"b\\"};
    // One text in ten is a run of 0 to 299 'x' characters.
    if (chance(0.1)) return std::string(pick(300), 'x');
    return texts[pick(texts.size())];
  }

  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  // pick(0) returns 0 instead of building a distribution over the empty range 0 to n - 1.
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }

  const wire::TypeSchema& schema_;
  std::mt19937 engine_;
};

// Decodes `rounds` shaped values as T. Each success adds to `read` and must round-trip: encoding
// the decoded value and decoding that again gives the same JSON. DecodeError is the only failure
// that is swallowed, so any other exception fails the test.
template <class T>
void fuzz_reader(const Json& expr, RandomJson& random, int rounds, int& read) {
  for (int i = 0; i < rounds; ++i) {
    const Json value = random.shaped(expr);
    try {
      const T decoded = wire::decode<T>(value);
      ++read;
      // What was read writes, and reads back to the same thing.
      const Json written = wire::encode(decoded);
      EXPECT_EQ(wire::encode(wire::decode<T>(written)), written) << value;
    } catch (const wire::DecodeError&) {
    }
  }
}

TEST(ArgumentFuzz, ReadersOfEveryArgumentTypeRefuseOrRoundTripRandomJson) {
  CommandSchema schema = build_command_schema();
  RandomJson random(schema.types, 20261212);
  int read = 0;
  int arguments = 0;
  // For each command the parameter tuple is expanded, and each argument-typed parameter is fuzzed
  // 150 times against its own type's schema. Other parameters are skipped at compile time.
  command::for_each_command([&](const auto& decl) {
    std::apply(
        [&](const auto&... params) {
          [[maybe_unused]] auto fuzz = [&](const auto& param) {
            using P = std::decay_t<decltype(param)>;
            if constexpr (command::is_argument_v<P>) {
              using T = typename P::value_type;
              SCOPED_TRACE(std::string(decl.name) + " " + std::string(param.name));
              ++arguments;
              fuzz_reader<T>(schema.types.describe<T>(), random, 150, read);
            }
          };
          (fuzz(params), ...);
        },
        decl.params);
  });
  // Shaped values must reach past the first check of most readers.
  EXPECT_GT(read, arguments * 150 / 4);
}

// Binds a stub to every command, then sends 20 rounds of bodies built from each command's argument
// keys. Rounds 4, 9, 14 and 19 replace the whole body with noise, which may not be an object at
// all.
TEST(ArgumentFuzz, EveryCommandAnswersRandomBodiesOnce) {
  test::DispatchHarness harness;
  command::for_each_command([&](const auto& decl) { test::bind_stub(*harness.table, decl); });
  CommandSchema schema = build_command_schema();
  RandomJson random(schema.types, 7);

  test::ReplyRecorder recorder;
  std::size_t calls = 0;
  for (int round = 0; round < 20; ++round) {
    for (const Json& entry : schema.commands) {
      Json body = Json::object();
      for (const Json& argument : entry.at("arguments")) {
        wire::append_member(body, argument.at("key").get<std::string>(), random.shaped(argument.at("type")));
      }
      if (round % 5 == 4) body = random.noise(0);
      // call only reports that the command was dispatched. Replies are collected by the recorder,
      // which waits for one per call before each is checked as valid JSON.
      ASSERT_TRUE(harness.call(entry.at("name").get<std::string>(), wire::write_compact(body), recorder));
      ++calls;
    }
  }
  ASSERT_TRUE(recorder.wait_for(calls));
  EXPECT_EQ(recorder.count(), calls);
  for (const Reply& reply : recorder.replies()) EXPECT_NO_THROW(wire::parse(reply.json)) << reply.json;
}

}  // namespace
}  // namespace kestrane
