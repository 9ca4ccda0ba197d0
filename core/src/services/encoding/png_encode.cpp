/*
 * Encodes a tightly packed RGBA buffer as a PNG entirely in memory, through libpng's callback
 * interface. One `Writer` serves as both libpng's I/O pointer and its error pointer: `on_write`
 * appends the output bytes, and `on_error` records the message and jumps back to the `setjmp` in
 * `encode_rgba`. There the encoder is freed and `EncodeError` is thrown. Sizes are checked before
 * libpng is started, so a bad size or a short buffer never reaches it.
 */
#include "services/encoding/png_encode.hpp"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace kestrane::png {
namespace {

struct Writer {
  std::string out;
  std::string error;
  // Chooses the "png header: " or the "png data: " prefix when libpng fails.
  bool header_written = false;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}

// The output is a string, so flushing has nothing to do.
void on_flush(png_structp) {}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  static_cast<Writer*>(png_get_error_ptr(png))->error = message;
  // Does not return: `setjmp` in `encode_rgba` returns again, nonzero this time.
  png_longjmp(png, 1);
}

// libpng's warnings are dropped.
void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::string encode_rgba(std::uint32_t width, std::uint32_t height, const std::string& rgba) {
  if (width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX) {
    throw EncodeError("png header: invalid image size " + std::to_string(width) + "x" + std::to_string(height));
  }
  // The product is taken in 64 bits so it cannot wrap: 100000 × 100000 × 4 is 4e10, beyond 32
  // bits.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    throw EncodeError("png data: expected " + std::to_string(expected) + " bytes, got " + std::to_string(rgba.size()));
  }
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, &on_error, &on_warning);
  if (png == nullptr) throw EncodeError("png header: cannot start the encoder");
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(height);
  // A null info struct shares the cleanup path. `setjmp` returns 0 when first called and nonzero
  // after `on_error` jumps back.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw EncodeError(std::string(writer.header_written ? "png data: " : "png header: ") + writer.error);
  }
  png_set_write_fn(png, &writer, &on_write, &on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  writer.header_written = true;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Row `y` starts `y * width * 4` bytes into the caller's buffer: with width 3, row 2 starts at
    // byte 24.
    rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(rgba.data())) + std::size_t{y} * width * 4;
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(writer.out);
}

}  // namespace kestrane::png
