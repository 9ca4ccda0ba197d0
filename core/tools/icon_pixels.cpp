// Build step: turns the window icon's PNG (rendered from the icon artwork)
// into the list of its straight RGBA bytes, which config/window_icon.cpp
// includes.
// Usage: kestrane_icon_pixels <icon.png> <side> <out.inc>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <icon.png> <side> <out.inc>\n", argv[0]);
    return 2;
  }
  const unsigned side = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 1;
  }
  if (image.width != side || image.height != side) {
    std::fprintf(stderr, "%s: %ux%u, expected %ux%u\n", argv[1], image.width, image.height, side, side);
    png_image_free(&image);
    return 1;
  }
  // Straight (not premultiplied) alpha, 8 bits a channel, rows top to bottom.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 1;
  }
  std::string text;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    text += std::to_string(pixels[i]);
    text += (i % 16 == 15) ? ",\n" : ",";
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
