// What the asset protocol may serve from disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/asset_scope.hpp"
#include "shell/uri_text.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::is_strictly_below;
using kestrane::shell::asset_file_path;
using kestrane::shell::AssetScope;
using kestrane::test::read_all_at;
using Kind = kestrane::shell::AssetDecision::Kind;

// Each test gets its own TempDir holding a fake home: a plug-in folder with nested files, a
// sibling folder whose name starts with the same text, a manuscript outside it, and links that
// point in, out and within.
class AssetScopeTest : public testing::Test {
 protected:
  // Links are made after the files because each link is placed inside a folder that write_file
  // creates; escape.md and novel-link lead out of the plug-in folder, alias.html stays in it, and
  // shortcut.html sits outside but leads in.
  void SetUp() override {
    home_ = temp_.path() / "home";
    plugins_ = home_ / ".kestrane" / "plugins";
    temp_.write_file("home/.kestrane/plugins/demo/index.html", "<p>plug-in</p>");
    temp_.write_file("home/.kestrane/plugins/demo/deep/er/main.js", "x");
    temp_.write_file("home/.kestrane/plugins-old/demo/index.html", "old");
    temp_.write_file("home/novel/chapter.md", "# secret");
    fs::create_symlink(home_ / "novel" / "chapter.md", plugins_ / "demo" / "escape.md");
    fs::create_symlink(home_ / "novel", plugins_ / "novel-link");
    fs::create_symlink(plugins_ / "demo" / "index.html", plugins_ / "demo" / "alias.html");
    fs::create_symlink(plugins_ / "demo" / "index.html", home_ / "shortcut.html");
  }

  // $HOME in the entry is taken from the second argument, here home_, and a new scope is built on
  // each call.
  AssetScope scope() const { return AssetScope({"$HOME/.kestrane/plugins/**"}, home_.string()); }

  kestrane::test::TempDir temp_;
  fs::path home_, plugins_;
};

TEST_F(AssetScopeTest, AllowsOnlyRealFilesBelowThePluginFolder) {
  struct Case {
    fs::path path;
    Kind kind;
  };
  const Case cases[] = {
      {plugins_ / "demo" / "index.html", Kind::Allowed},
      {plugins_ / "demo" / "deep" / "er" / "main.js", Kind::Allowed},
      {plugins_ / "demo" / "alias.html", Kind::Allowed},          // link that stays inside
      {home_ / "shortcut.html", Kind::Allowed},                   // link from outside into the folder
      {home_ / "novel" / "chapter.md", Kind::Forbidden},          // a manuscript
      {plugins_ / "demo" / "escape.md", Kind::Forbidden},         // link out of the folder
      {plugins_ / "novel-link" / "chapter.md", Kind::Forbidden},  // through a linked folder
      {fs::path(plugins_.string() + "/demo/../../../novel/chapter.md"), Kind::Forbidden},
      {home_ / ".kestrane" / "plugins-old" / "demo" / "index.html", Kind::Forbidden},  // sibling with the same prefix
      {plugins_ / "demo" / "missing.js", Kind::Invalid},
      {plugins_ / "demo", Kind::Invalid},           // a folder is not a file
      {plugins_ / "demo" / "pipe", Kind::Invalid},  // nor is a pipe (and opening it must not hang)
      {fs::path("relative/index.html"), Kind::Invalid},
  };
  // ASSERT stops the test if the pipe could not be made, since the pipe case would then only meet
  // a missing file.
  ASSERT_EQ(::mkfifo((plugins_ / "demo" / "pipe").c_str(), 0600), 0);
  const AssetScope allowed = scope();
  // Every case is checked under both confinement modes, which must give the same decision.
  for (const auto how : {kestrane::Confinement::Kernel, kestrane::Confinement::Descriptor}) {
    for (const Case& c : cases) {
      const auto decision = allowed.rules().open(c.path.string(), how);
      EXPECT_EQ(decision.kind, c.kind) << c.path;
      // A file handle comes back with Allowed decisions only; refused and invalid requests carry
      // none.
      EXPECT_EQ(static_cast<bool>(decision.file), c.kind == Kind::Allowed) << c.path;
      if (c.kind == Kind::Allowed) {
        // real_path is the resolved target, so alias.html and shortcut.html both report the real
        // index.html.
        EXPECT_EQ(decision.real_path, fs::canonical(c.path).string());
        EXPECT_EQ(read_all_at(decision.file.get()).size(), decision.size);
      }
    }
  }
  // open without a confinement argument still follows an in-scope link and serves the target's
  // content.
  const auto served = allowed.open((plugins_ / "demo" / "alias.html").string());
  EXPECT_EQ(read_all_at(served.file.get()), "<p>plug-in</p>");
  // A NUL byte after an allowed path makes the request Invalid, even though the text before it
  // names an allowed file.
  EXPECT_EQ(allowed.open(std::string(plugins_ / "demo" / "index.html") + std::string(1, '\0') + "x").kind,
            Kind::Invalid);
  // The refusal reason carries the system error text in the form "message (os error N)".
  EXPECT_EQ(allowed.open((plugins_ / "demo" / "missing.js").string()).reason, "No such file or directory (os error 2)");
}

TEST_F(AssetScopeTest, ExactFileEntryServesThatFileOnly) {
  const AssetScope exact({"$HOME/novel/chapter.md"}, home_.string());
  for (const auto how : {kestrane::Confinement::Kernel, kestrane::Confinement::Descriptor}) {
    const auto decision = exact.rules().open((home_ / "novel" / "chapter.md").string(), how);
    ASSERT_EQ(decision.kind, Kind::Allowed);
    EXPECT_EQ(read_all_at(decision.file.get()), "# secret");
    // The link resolves to the entry, so it is served: it is the same file.
    EXPECT_EQ(exact.rules().open((plugins_ / "demo" / "escape.md").string(), how).kind, Kind::Allowed);
    EXPECT_EQ(exact.rules().open((plugins_ / "demo" / "index.html").string(), how).kind, Kind::Forbidden);
  }
}

// After the move every requested path runs through the .kestrane link and the file really lies
// under elsewhere, yet it is still Allowed.
TEST_F(AssetScopeTest, PluginFolderReachedThroughALinkedDataFolderStillCounts) {
  // A writer who keeps ~/.kestrane elsewhere and links it in.
  fs::rename(home_ / ".kestrane", temp_.path() / "elsewhere");
  fs::create_directory_symlink(temp_.path() / "elsewhere", home_ / ".kestrane");
  EXPECT_EQ(scope().open((plugins_ / "demo" / "index.html").string()).kind, Kind::Allowed);
}

TEST_F(AssetScopeTest, AddedFolderWidensTheScope) {
  temp_.write_file("portable/data/plugins/p/index.html", "p");
  const fs::path portable_plugins = temp_.path() / "portable" / "data" / "plugins";
  AssetScope widened = scope();
  EXPECT_EQ(widened.open((portable_plugins / "p" / "index.html").string()).kind, Kind::Forbidden);
  // allow_directory returns nullopt on success and a value on refusal, as for the relative folder
  // below; the fixture's own entry keeps working after the new one is added.
  EXPECT_EQ(widened.allow_directory(portable_plugins.string()), std::nullopt);
  EXPECT_EQ(widened.open((portable_plugins / "p" / "index.html").string()).kind, Kind::Allowed);
  EXPECT_EQ(widened.open((plugins_ / "demo" / "index.html").string()).kind, Kind::Allowed);
  EXPECT_NE(widened.allow_directory("data/plugins"), std::nullopt);
}

// With an empty home the $HOME entry grants nothing, so even a file under the plug-in folder is
// Forbidden.
TEST_F(AssetScopeTest, NoHomeFolderAllowsNothingUnderTheRoot) {
  const AssetScope homeless({"$HOME/.kestrane/plugins/**"}, "");
  EXPECT_EQ(homeless.open((plugins_ / "demo" / "index.html").string()).kind, Kind::Forbidden);
}

// Whole components are compared: "/a/bc/d" shares the text prefix "/a/b" but is not below it, a
// path is not below itself, and a trailing slash on the parent is ignored.
TEST(AssetScopePaths, StrictlyBelowComparesWholeComponents) {
  EXPECT_TRUE(is_strictly_below("/a/b/c", "/a/b"));
  EXPECT_TRUE(is_strictly_below("/a/b/c", "/a/b/"));
  EXPECT_FALSE(is_strictly_below("/a/b", "/a/b"));
  EXPECT_FALSE(is_strictly_below("/a/bc/d", "/a/b"));
  EXPECT_TRUE(is_strictly_below("/x", "/"));
}

// The path is percent-decoded and a leading encoded slash gives the same file path; "..", raw
// UTF-8 bytes and a NUL pass through decoding unchanged, while a cut-off or non-hex escape yields
// nullopt.
TEST(AssetScopePaths, AddressNamesTheFileInEitherForm) {
  EXPECT_EQ(asset_file_path("/home/w/.kestrane/plugins/a%20b.js"), "/home/w/.kestrane/plugins/a b.js");
  EXPECT_EQ(asset_file_path("/%2Fhome%2Fw%2F.kestrane%2Fplugins%2Fa.js"), "/home/w/.kestrane/plugins/a.js");
  EXPECT_EQ(asset_file_path("/%2Fhome%2Fw%2F..%2F..%2Fetc%2Fpasswd"), "/home/w/../../etc/passwd");
  EXPECT_EQ(asset_file_path("/caf%C3%A9"), "/caf\xC3\xA9");
  EXPECT_EQ(asset_file_path("/%2Fa%00b"), std::string("/a\0b", 4));
  EXPECT_EQ(asset_file_path("/bad%2"), std::nullopt);
  EXPECT_EQ(asset_file_path("/bad%zz"), std::nullopt);
}

}  // namespace
