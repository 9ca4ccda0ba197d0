#include "lib/wire/toolkit_values.hpp"

#include <cmath>

namespace kestrane::wire {

DecodeError nul_character() { return DecodeError("string contains a NUL character"); }

int decode_bounded_int(const Json& value, int min, int max) {
  const std::string expected = "a number from " + std::to_string(min) + " to " + std::to_string(max);
  if (!value.is_number()) throw invalid_type(value, expected);
  const double number = value.get<double>();
  // Also false for NaN; infinities and 1e300 are out of range.
  if (!(number >= min && number <= max)) throw invalid_value(value, expected);
  return static_cast<int>(std::lround(number));
}

}  // namespace kestrane::wire
