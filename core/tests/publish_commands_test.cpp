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
  const std::string png_bytes("\x89PNG\r\n\x1a\n\0", 9);
  const auto png = dir.write_file("pics/a.PNG", png_bytes);
  EXPECT_EQ(commands::read_image_file(png.string()), std::vector<std::uint8_t>(png_bytes.begin(), png_bytes.end()));
  // Each kind by its content, whatever the picture's name says.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"b.jpg", "\xFF\xD8\xFF\xE0"},
           {"c.gif", "GIF89a.."},
           {"d.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
           {"e.svg", "\xEF\xBB\xBF\n <?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
           {"png-named.jpeg", png_bytes}}) {
    const auto path = dir.write_file(name, content);
    EXPECT_EQ(commands::read_image_file(path.string()).size(), content.size()) << name;
  }
  const auto key = dir.write_file("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
  const auto notes = dir.write_file("notes.md", "secret");
  // A file dressed as a picture is not one: a key renamed, an empty file, text.
  const auto dressed = dir.write_file("cover.png", "-----BEGIN OPENSSH PRIVATE KEY-----");
  const auto empty = dir.write_file("blank.png", "");
  const auto text = dir.write_file("page.svg", "<html><body>not a picture</body></html>");
  for (const auto& path : {key, notes, dir.path() / ".png", dressed, empty, text}) {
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
