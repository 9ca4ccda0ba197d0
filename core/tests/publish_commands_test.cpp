// The publishing commands over their inputs: the channel settings, the image
// reader of the publish flow and the texts the page receives.

#include "commands/publish.hpp"

#include <gtest/gtest.h>

#include "commands/settings_file.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

TEST(PublishCommands, OnlyImageFilesAreRead) {
  test::TempDir dir;
  const auto png = dir.write_file("pics/a.PNG", std::string("\x89PNG\0", 5));
  EXPECT_EQ(commands::read_image_file(png.string()), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0}));
  const auto key = dir.write_file("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
  const auto notes = dir.write_file("notes.md", "secret");
  for (const auto& path : {key, notes, dir.path() / ".png"}) {
    EXPECT_EQ(test::error_of([&] { commands::read_image_file(path.string()); }),
              "Invalid input: not an image file: " + path.string());
  }
  const std::string missing = (dir.path() / "missing.jpg").string();
  EXPECT_EQ(test::error_of([&] { commands::read_image_file(missing); }), "File not found: " + missing);
}

TEST(PublishCommands, TheConversionUsesTheStoredPandocPath) {
  test::TempDir root;
  test::TempDir tools;
  const auto fake = tools.write_file("my-pandoc", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'pandoc 0'; exit 0; fi\n"
                                                  "cat >/dev/null; printf '<p>from override</p>'\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  settings::update_global_settings(root.path(), [&](models::GlobalSettings& s) { s.pandoc_path = fake.string(); });
  EXPECT_EQ(commands::convert_markdown_with_settings(root.path(), "x"), "<p>from override</p>");
}

}  // namespace
}  // namespace kestrane
