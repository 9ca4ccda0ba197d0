// Which part of a file a Range header asks for.
#include <gtest/gtest.h>

#include <string>

#include "util/byte_range.hpp"

namespace {

using kestrane::choose_range;
using kestrane::RangeChoice;
using RangeKind = RangeChoice::Kind;

TEST(ByteRange, ChoosesTheSingleRangeOrTheWholeFile) {
  struct Case {
    std::string header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
  };
  const Case cases[] = {
      {"", 100, RangeKind::Whole},
      {"bytes=0-9", 100, RangeKind::Part, 0, 10},
      {"bytes=90-", 100, RangeKind::Part, 90, 10},
      {"bytes=-10", 100, RangeKind::Part, 90, 10},
      {"bytes=-1000", 100, RangeKind::Part, 0, 100},    // a suffix longer than the file is all of it
      {"bytes=50-1000", 100, RangeKind::Part, 50, 50},  // the end is cut to the file
      {"bytes=99-99", 100, RangeKind::Part, 99, 1},
      {"Bytes = 1-2 ", 100, RangeKind::Part, 1, 2},  // unit without case, spaces around
      {"bytes=0-99999999999999999999999", 100, RangeKind::Part, 0, 100},
      {"bytes=100-", 100, RangeKind::Unsatisfiable},
      {"bytes=100-200", 100, RangeKind::Unsatisfiable},
      {"bytes=99999999999999999999999-", 100, RangeKind::Unsatisfiable},
      {"bytes=-0", 100, RangeKind::Unsatisfiable},
      {"bytes=0-0,5-6", 100, RangeKind::Whole},  // several ranges: all of it instead
      {"bytes=5-3", 100, RangeKind::Whole},
      {"bytes=a-3", 100, RangeKind::Whole},
      {"bytes=-", 100, RangeKind::Whole},
      {"bytes=3", 100, RangeKind::Whole},
      {"bytes=+3-4", 100, RangeKind::Whole},
      {"items=0-9", 100, RangeKind::Whole},
      {"bytes=0-9", 0, RangeKind::Whole},  // an empty file has no parts
      {"bytes=-5", 0, RangeKind::Whole},
  };
  for (const Case& c : cases) {
    const RangeChoice choice = choose_range(c.header, c.size);
    EXPECT_EQ(choice.kind, c.kind) << c.header;
    if (c.kind == RangeKind::Part) {
      EXPECT_EQ(choice.first, c.first) << c.header;
      EXPECT_EQ(choice.length, c.length) << c.header;
    }
  }
}

}  // namespace
