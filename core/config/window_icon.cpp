#include "config/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::config {

namespace {

struct Point {
  double x;
  double y;
};

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool inside_rounded_square(Point p) {
  constexpr double kSize = 32.0;
  constexpr double kRadius = 4.0;
  const double cx = std::clamp(p.x, kRadius, kSize - kRadius);
  const double cy = std::clamp(p.y, kRadius, kSize - kRadius);
  return std::hypot(p.x - cx, p.y - cy) <= kRadius;
}

bool inside_letter(Point p) {
  constexpr double kHalfStroke = 1.9;
  return distance_to_segment(p, {11.5, 8.5}, {11.5, 23.5}) <= kHalfStroke ||
         distance_to_segment(p, {12.5, 17.0}, {21.0, 8.5}) <= kHalfStroke ||
         distance_to_segment(p, {15.0, 14.5}, {21.5, 23.5}) <= kHalfStroke;
}

// 4 × 4 samples a pixel give smooth edges without a rasteriser.
WindowIcon draw() {
  constexpr int kSamples = 4;
  constexpr std::uint8_t kBlue[3] = {0x3b, 0x82, 0xf6};
  WindowIcon icon{};
  for (std::size_t row = 0; row < kWindowIconSize; ++row) {
    for (std::size_t col = 0; col < kWindowIconSize; ++col) {
      int square = 0;
      int letter = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{static_cast<double>(col) + (sx + 0.5) / kSamples, static_cast<double>(row) + (sy + 0.5) / kSamples};
          if (!inside_rounded_square(p)) continue;
          ++square;
          if (inside_letter(p)) ++letter;
        }
      }
      std::uint8_t* pixel = &icon[(row * kWindowIconSize + col) * 4];
      if (square == 0) continue;
      // Straight alpha: the colour is the mix over the covered samples only.
      const double white = static_cast<double>(letter) / square;
      for (int c = 0; c < 3; ++c) {
        pixel[c] = static_cast<std::uint8_t>(std::lround(kBlue[c] + (255 - kBlue[c]) * white));
      }
      pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * square / (kSamples * kSamples)));
    }
  }
  return icon;
}

}  // namespace

const WindowIcon& default_window_icon() {
  static const WindowIcon icon = draw();
  return icon;
}

}  // namespace kestrane::config
