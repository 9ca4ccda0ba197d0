#include <gtest/gtest.h>

#include <string>

#include "lib/wire/wire_names.hpp"
#include "support/turkish_locale.hpp"

namespace kestrane {
namespace {

// The locale is in place before any call is decoded, and the wire names must
// not change with it.
TEST(WireNames, KeysAndVariantsIgnoreATurkishProcessLocale) {
  const test::TurkishLocale turkish;
  if (!turkish.compiled()) GTEST_SKIP() << "cannot compile the tr_TR.UTF-8 locale here";
  ASSERT_TRUE(turkish.adopted());

  EXPECT_EQ(wire::camel_case_key("file_id"), "fileId");
  EXPECT_EQ(wire::rename_variant("Imgur", wire::RenameAll::snake_case), "imgur");
  EXPECT_EQ(wire::rename_variant("ImageInfo", wire::RenameAll::lower_case), "imageinfo");
}

}  // namespace
}  // namespace kestrane
