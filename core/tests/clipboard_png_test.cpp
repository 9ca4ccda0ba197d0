// The clipboard's pixels written as PNG, and the texts of each failure.

#include <gtest/gtest.h>

#include "commands/publish.hpp"
#include "support/file_helpers.hpp"

namespace kestrane {
namespace {

// Walks the chunk list that follows the 8-byte PNG signature and returns each chunk's 4-letter
// type in order. Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte
// CRC, so the next chunk starts 12 + length further on. The loop stops once fewer than 8 bytes are
// left for a header. For example, IHDR's length of 13 moves `at` from 8 to 33.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                 (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    at += 12 + length;
  }
  return types;
}

// Builds a read marked as found, with the given size and raw RGBA bytes. The byte count is not
// checked here, so the failure tests can pass sizes that do not match.
ClipboardImageRead rgba_image(std::uint32_t width, std::uint32_t height, std::string rgba) {
  ClipboardImageRead read;
  read.found = true;
  read.width = width;
  read.height = height;
  read.rgba = std::move(rgba);
  return read;
}

TEST(ClipboardPng, PixelsBecomeAnRgbaPngWithNoOtherChunk) {
  // A 2×1 image needs 2 pixels × 4 bytes = 8 bytes, which is why the length is passed explicitly.
  const auto png = commands::clipboard_png(rgba_image(2, 1, std::string("\xff\x00\x00\xff\x00\x00\xff\x80", 8)));
  EXPECT_EQ(png.mime, "image/png");
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 1u);
  // Signature (8) plus IHDR's length, type, 13 data bytes and CRC makes 33 bytes, so the header
  // reads below stay in range.
  ASSERT_GT(png.bytes.size(), 33u);
  EXPECT_EQ(std::string(png.bytes.begin(), png.bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
  // IHDR's data starts at 16 with 4-byte width and height, so offset 24 is bit depth, 25 colour
  // type and 28 interlace.
  EXPECT_EQ(png.bytes[24], 8);  // bit depth
  EXPECT_EQ(png.bytes[25], 6);  // RGBA
  EXPECT_EQ(png.bytes[28], 0);  // not interlaced
  EXPECT_EQ(chunk_types(png.bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(ClipboardPng, FailuresNameTheirStep) {
  ClipboardImageRead unavailable;
  unavailable.unavailable = true;
  unavailable.error = "no display";
  EXPECT_EQ(test::error_of([&] { commands::clipboard_png(unavailable); }), "clipboard init failed: no display");
  // Neither `found` nor `unavailable` is set, which selects the no-image failure.
  ClipboardImageRead empty;
  empty.error = "the clipboard holds no image";
  EXPECT_EQ(test::error_of([&] { commands::clipboard_png(empty); }),
            "no image on clipboard: the clipboard holds no image");
  // A zero width is refused at the header step; only the prefix is checked.
  EXPECT_TRUE(test::error_of([&] { commands::clipboard_png(rgba_image(0, 5, "")); }).starts_with("png header: "));
  // 2×2 pixels × 4 bytes = 16 expected bytes.
  EXPECT_EQ(test::error_of([&] { commands::clipboard_png(rgba_image(2, 2, std::string(15, 'x'))); }),
            "png data: expected 16 bytes, got 15");
}

}  // namespace
}  // namespace kestrane
