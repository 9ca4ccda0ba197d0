#pragma once

// Seeded random JSON for the fuzz tests of the argument readers: values
// shaped like a type of the command schema (record keys, variant names,
// tags), with random damage at every level, so that most of them get deep
// into the readers before they fail.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "lib/wire/type_schema.hpp"

namespace kestrane::test {

class RandomJson {
 public:
  RandomJson(const wire::TypeSchema& schema, std::uint32_t seed) : schema_(schema), engine_(seed) {}

  /// A value shaped like the type expression `expr`, damaged here and there.
  wire::Json shaped(const wire::Json& expr, int depth = 0);

  /// Any JSON value.
  wire::Json noise(int depth);

 private:
  wire::Json described(const wire::Json& record, int depth);
  void add_fields(wire::Json& out, const wire::Json& fields, int depth);
  wire::Json primitive(const std::string& name);
  std::string text();
  bool chance(double p);
  std::size_t pick(std::size_t n);

  const wire::TypeSchema& schema_;
  std::mt19937 engine_;
};

}  // namespace kestrane::test
