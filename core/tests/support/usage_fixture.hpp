#pragma once

// The golden help text. The fixture writes "{version}" where the program
// prints its version, so a new release changes only the project version.

#include <fstream>
#include <iterator>
#include <string>

#include "config/version.hpp"

namespace kestrane::test {

inline std::string golden_usage() {
  std::ifstream in(std::string(KESTRANE_TEST_FIXTURES) + "/usage.txt", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (const auto at = text.find("{version}"); at != std::string::npos) text.replace(at, 9, KESTRANE_VERSION);
  return text;
}

}  // namespace kestrane::test
