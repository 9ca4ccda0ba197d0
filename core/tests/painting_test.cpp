// How the web view is asked to paint: without compositing layers when no GPU
// would composite them, unless the writer chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "program/painting.hpp"

namespace {

using kestrane::has_render_node;
using kestrane::paint_without_compositing;
using kestrane::PaintingEnvironment;

TEST(Painting, PaintsWithoutCompositingOnlyWithoutAGpuOrWhenSoftwareGlIsAsked) {
  struct Case {
    std::optional<std::string> choice;
    std::optional<std::string> software;
    bool render_node;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, true},  // no GPU: software GL would composite
      {std::nullopt, std::nullopt, true, false},  // a GPU composites
      {std::nullopt, "1", true, true},            // software GL asked for despite the GPU
      {std::nullopt, "0", true, false},           // "0" and empty ask for nothing
      {std::nullopt, "", true, false},
      {"0", std::nullopt, false, false},  // the writer's own choice stands either way
      {"1", std::nullopt, true, false},   // (already set: nothing to add)
  };
  for (const Case& c : cases) {
    const PaintingEnvironment environment{c.choice, c.software, c.render_node};
    EXPECT_EQ(paint_without_compositing(environment), c.expected)
        << c.choice.value_or("-") << " " << c.software.value_or("-") << " " << c.render_node;
  }
}

TEST(Painting, FindsARenderNodeAmongTheDevices) {
  const std::filesystem::path dri =
      std::filesystem::path(::testing::TempDir()) / ("painting-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dri);
  EXPECT_FALSE(has_render_node(dri));  // no such folder
  std::filesystem::create_directories(dri);
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(has_render_node(dri));  // a display card alone renders nothing for us
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dri));
  std::filesystem::remove_all(dri);
}

}  // namespace
