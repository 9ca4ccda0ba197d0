#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/wire/wire_names.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

// The toolkit adopts the user's locale at start-up, before any call is
// decoded. In a Turkish one the C library's capital of 'i' is not 'I', and the
// wire names must not change with it.
TEST(WireNames, KeysAndVariantsIgnoreATurkishProcessLocale) {
  const test::TempDir dir("kestrane-locale");
  const std::string compiled = (dir.path() / "tr_TR.UTF-8").string();
  test::run_child({"localedef", "-i", "tr_TR", "-f", "UTF-8", compiled});
  if (!std::filesystem::exists(std::filesystem::path(compiled) / "LC_CTYPE")) {
    GTEST_SKIP() << "cannot compile the tr_TR.UTF-8 locale here";
  }
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  const bool adopted = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;

  const std::string key = wire::camel_case_key("file_id");
  const std::string variant = wire::rename_variant("Imgur", wire::RenameAll::snake_case);
  const std::string lower = wire::rename_variant("ImageInfo", wire::RenameAll::lower_case);

  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(adopted);
  EXPECT_EQ(key, "fileId");
  EXPECT_EQ(variant, "imgur");
  EXPECT_EQ(lower, "imageinfo");
}

}  // namespace
}  // namespace kestrane
