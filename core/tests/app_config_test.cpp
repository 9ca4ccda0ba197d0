/*
 * Checks the compiled-in application configuration: the identity and version constants against the
 * build's version macros, the main window's fixed settings, the window-label glob matcher and the
 * per-command ACL built on it, the embedded icon PNGs decoded through gdk-pixbuf, and whether the
 * generated host context turns on the inspector. Each test reads constants or pure functions, so
 * none needs setup and they can run in any order.
 */
#include "config/app_config.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <vector>

#include "config/shell_command_acl.hpp"
#include "config/window_icon.hpp"
#include "host/app_context.hpp"

namespace kestrane::config {

TEST(AppConfig, IdentityAndMainWindow) {
  EXPECT_EQ(kProductName, "Kestrane");
  EXPECT_EQ(kVersion, KESTRANE_VERSION);
  EXPECT_EQ(kIdentifier, "com.kestrane.desktop");
  EXPECT_EQ(kPackageInfo.short_name, "kestrane");
  EXPECT_EQ(kPackageInfo.version.major, KESTRANE_VERSION_MAJOR);
  EXPECT_EQ(kPackageInfo.version.minor, KESTRANE_VERSION_MINOR);
  EXPECT_EQ(kPackageInfo.version.patch, KESTRANE_VERSION_PATCH);

  EXPECT_EQ(kMainWindow.label, "main");
  EXPECT_EQ(kMainWindow.url, "index.html");
  EXPECT_EQ(kMainWindow.title, "Kestrane");
  EXPECT_EQ(kMainWindow.width, 1200);
  EXPECT_EQ(kMainWindow.height, 800);
  EXPECT_FALSE(kMainWindow.center);
  EXPECT_FALSE(kMainWindow.x.has_value());
  EXPECT_TRUE(kMainWindow.resizable && kMainWindow.decorations && kMainWindow.visible);
  EXPECT_FALSE(kMainWindow.incognito);
  EXPECT_FALSE(kMainWindow.zoom_hotkeys_enabled);
  EXPECT_TRUE(kMainWindow.drag_drop_enabled);
}

// In these cases `*` matches any run of characters, including none, and everything else must match
// literally over the whole label, so "kestrane-*" accepts "kestrane-" but not "kestrane" or
// "xkestrane-1". The "abcbc" and "a-x-x" cases fail if the matcher commits to the first literal
// hit after a star. For example, "*-x" first finds "-x" at index 1, and "-x" is still left over,
// so the match must retry from a later position.
TEST(Capabilities, WindowLabelPatterns) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"kestrane-*", "kestrane-", true},
      {"kestrane-*", "kestrane-1718000000000", true},
      {"kestrane-*", "kestrane-1718000000000-42", true},
      {"kestrane-*", "kestrane", false},
      {"kestrane-*", "xkestrane-1", false},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "axxbyy", false},
      {"*-x", "a-x-x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_label_matches(c.pattern, c.label), c.matches) << c.pattern << " / " << c.label;
  }
}

// The granted commands pass for "main" and both "kestrane-" labels, and fail for labels outside
// those patterns, including "Main" and the empty label, so label matching is case-sensitive.
// "set_title_extra" is refused although "set_title" is granted, so command names are compared
// whole, not by prefix.
TEST(Capabilities, PageWindowsMayManageThemselvesButNotResize) {
  const std::string_view granted[] = {
      "plugin:window|set_title",
      "plugin:window|show",
      "plugin:window|set_focus",
      "plugin:window|start_dragging",
      "plugin:window|close",
      "plugin:window|destroy",
      "plugin:window|session_end_ready",
      "plugin:webview|create_webview_window",
      "plugin:app|version",
      "plugin:updater|check",
  };
  const std::string_view refused[] = {
      "plugin:window|set_size",        "plugin:window|hide", "plugin:window|maximize", "plugin:window|set_fullscreen",
      "plugin:window|set_title_extra", "write_file",
  };
  for (std::string_view label : {"main", "kestrane-1718000000000", "kestrane-1718000000000-7"}) {
    for (std::string_view command : granted) EXPECT_TRUE(shell_command_allowed(command, label)) << command << label;
    for (std::string_view command : refused) EXPECT_FALSE(shell_command_allowed(command, label)) << command << label;
  }
  for (std::string_view label : {"settings", "Main", ""}) {
    for (std::string_view command : granted) EXPECT_FALSE(shell_command_allowed(command, label)) << command << label;
  }
  EXPECT_EQ(command_not_allowed_message("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");

  // The lambda returns the grants of the first table entry with that command name and 0 when no
  // entry matches, so a missing command reads the same as one with zero grants.
  const auto table = allowed_shell_commands();
  EXPECT_EQ(table.size(), 107u);
  const auto grants = [&](std::string_view command) {
    for (const auto& entry : table) {
      if (entry.command == command) return entry.grants;
    }
    return 0;
  };
  EXPECT_EQ(grants("plugin:dialog|message"), 3);
  EXPECT_EQ(grants("plugin:process|restart"), 2);
  EXPECT_EQ(grants("plugin:updater|download_and_install"), 2);
  EXPECT_EQ(grants("plugin:window|show"), 1);
}

// Each size of the window icon is a PNG image of that size; the 32 px one
// shows the artwork: a blue rounded square with a white letter.
TEST(WindowIcon, EverySizeOfTheArtworkAsAnImageOfThatSize) {
  std::vector<unsigned> sizes;
  for (const WindowIconImage& image : window_icons()) {
    sizes.push_back(image.size);
    // Each image is decoded from its embedded bytes with a fresh PNG loader, and close must
    // succeed before the pixbuf is complete.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The pixbuf is owned by the loader, so only the loader is unreffed below.
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), static_cast<int>(image.size));
    EXPECT_EQ(gdk_pixbuf_get_height(icon), static_cast<int>(image.size));
    if (image.size == 32) {
      ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
      const int stride = gdk_pixbuf_get_rowstride(icon);
      const guchar* pixels = gdk_pixbuf_read_pixels(icon);
      // Points at the RGBA bytes of pixel (x, y): rows are `stride` bytes apart, which can exceed
      // width * 4, and each pixel has four bytes with alpha last. This layout holds only because
      // has_alpha was asserted above.
      const auto pixel = [&](int x, int y) { return pixels + y * stride + x * 4; };
      EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner";
      const guchar* edge = pixel(2, 30);
      EXPECT_EQ(edge[0], 0x3b);
      EXPECT_EQ(edge[1], 0x82);
      EXPECT_EQ(edge[2], 0xf6);
      EXPECT_EQ(edge[3], 255);
      const guchar* stem = pixel(11, 16);
      EXPECT_EQ(stem[0], 255);
      EXPECT_EQ(stem[3], 255);
    }
    g_object_unref(loader);
  }
  // The vector comparison is order-sensitive, so window_icons() must also yield the sizes in
  // ascending order.
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 22, 24, 32, 48, 64, 128, 256, 512}));
}

// The inspector comes with its own build option only: a build without NDEBUG
// (a distribution's plain build type, this Debug test build) has none.
TEST(GeneratedContext, InspectorOnlyInBuildsThatAskForIt) {
  // Only the first window's devtools flag is checked, and it follows the KESTRANE_INSPECTOR macro
  // alone, not the build type.
  const kestrane::shell::AppContext context = kestrane::shell::generated_context();
  ASSERT_FALSE(context.windows.empty());
#ifdef KESTRANE_INSPECTOR
  EXPECT_TRUE(context.windows.front().devtools);
#else
  EXPECT_FALSE(context.windows.front().devtools);
#endif
}

}  // namespace kestrane::config
