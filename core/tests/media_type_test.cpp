/*
 * Checks that is_media_type compares a header's type and subtype without regard to case, ignoring
 * surrounding spaces or tabs and any ';' parameters. A longer subtype, an inner space, another
 * type or a leading ';' do not match.
 */
#include "util/media_type.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrane {
namespace {

TEST(MediaType, ComparesTypeAndSubtypeOnly) {
  struct Case {
    std::string_view header;
    bool json;
  };
  for (const auto& [header, json] : {
           Case{"application/json", true},
           Case{"APPLICATION/JSON", true},
           Case{"Application/Json; charset=utf-8", true},
           Case{"  application/json ;charset=UTF-8", true},
           Case{"application/json\t", true},
           Case{"application/jsonx", false},
           Case{"application/json-patch+json", false},
           Case{"application/ json", false},
           Case{"text/json", false},
           Case{"", false},
           Case{";application/json", false},
       }) {
    EXPECT_EQ(is_media_type(header, "application/json"), json) << '"' << header << '"';
  }
}

}  // namespace
}  // namespace kestrane
