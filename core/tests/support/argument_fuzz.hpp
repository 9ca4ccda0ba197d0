#pragma once

// The fuzz test of the command arguments, in parts: each part runs the two
// checks below over a few command groups, so that no one source compiles
// the readers and handlers of every command at once. Each part registers
// the commands it covers as the program starts, and a check over the whole
// catalog (argument_fuzz_coverage_test.cpp) finds any command no part
// covers.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "program/command_schema.hpp"
#include "lib/wire/pack.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/dispatch_harness.hpp"
#include "support/fuzzed_commands.hpp"
#include "support/random_json.hpp"

namespace kestrane::test {

/// Decodes `rounds` random values shaped like `expr` as `T`: each is
/// refused, or what was read writes and reads back to the same thing.
template <class T>
void fuzz_reader(const wire::Json& expr, RandomJson& random, int rounds, int& read) {
  for (int i = 0; i < rounds; ++i) {
    const wire::Json value = random.shaped(expr);
    try {
      const T decoded = wire::decode<T>(value);
      ++read;
      const wire::Json written = wire::encode(decoded);
      EXPECT_EQ(wire::encode(wire::decode<T>(written)), written) << value;
    } catch (const wire::DecodeError&) {
    }
  }
}

/// Throws random values at the reader of every argument type of the
/// commands `for_each` visits.
template <class ForEachCommand>
void fuzz_argument_readers(ForEachCommand for_each, std::uint32_t seed) {
  constexpr int kRounds = 150;
  CommandSchema schema = build_command_schema();
  RandomJson random(schema.types, seed);
  int read = 0;
  int arguments = 0;
  for_each([&](const auto& decl) {
    wire::pack_apply(
        [&](const auto&... params) {
          [[maybe_unused]] auto fuzz = [&](const auto& param) {
            using P = std::decay_t<decltype(param)>;
            if constexpr (command::is_argument_v<P>) {
              using T = typename P::value_type;
              SCOPED_TRACE(std::string(decl.name) + " " + std::string(param.name));
              ++arguments;
              fuzz_reader<T>(schema.types.describe<T>(), random, kRounds, read);
            }
          };
          (fuzz(params), ...);
        },
        decl.params);
  });
  // Shaped values must reach past the first check of most readers.
  EXPECT_GT(read, arguments * kRounds / 4);
}

/// Calls each command `for_each` visits, bound to a stub handler, with
/// random bodies shaped like its arguments (and every fifth round with any
/// JSON at all): each call is answered once, with JSON.
template <class ForEachCommand>
void answer_random_bodies(ForEachCommand for_each, std::uint32_t seed) {
  DispatchHarness harness;
  std::vector<std::string> names;
  for_each([&](const auto& decl) {
    bind_stub(*harness.table, decl);
    names.emplace_back(decl.name);
  });
  CommandSchema schema = build_command_schema();
  std::map<std::string, const wire::Json*, std::less<>> entries;
  for (const wire::Json& entry : schema.commands) entries[entry.at("name").get<std::string>()] = &entry;
  RandomJson random(schema.types, seed);

  ReplyRecorder recorder;
  std::size_t calls = 0;
  for (int round = 0; round < 20; ++round) {
    for (const std::string& name : names) {
      const auto entry = entries.find(name);
      ASSERT_NE(entry, entries.end()) << name;
      wire::Json body = wire::Json::object();
      for (const wire::Json& argument : entry->second->at("arguments")) {
        wire::append_member(body, argument.at("key").get<std::string>(), random.shaped(argument.at("type")));
      }
      if (round % 5 == 4) body = random.noise(0);
      ASSERT_TRUE(harness.call(name, wire::write_compact(body), recorder));
      ++calls;
    }
  }
  ASSERT_TRUE(recorder.wait_for(calls));
  EXPECT_EQ(recorder.count(), calls);
  for (const Reply& reply : recorder.replies()) EXPECT_NO_THROW(wire::parse(reply.json)) << reply.json;
}

}  // namespace kestrane::test

// Defines one part of the fuzz test, named `part`, over the commands that
// `for_each_command` (a function object taking a visitor) visits.
#define KESTRANE_ARGUMENT_FUZZ_PART(part, for_each_command)                                                     \
  namespace {                                                                                                   \
  [[maybe_unused]] const bool part##_registered = ::kestrane::test::register_fuzzed_commands(for_each_command); \
  TEST(ArgumentFuzz, part##ReadersRefuseOrRoundTripRandomJson) {                                                \
    ::kestrane::test::fuzz_argument_readers(for_each_command, 20261212);                                        \
  }                                                                                                             \
  TEST(ArgumentFuzz, part##CommandsAnswerRandomBodiesOnce) {                                                    \
    ::kestrane::test::answer_random_bodies(for_each_command, 7);                                                \
  }                                                                                                             \
  }                                                                                                             \
  static_assert(true)
