/*
 * Tests the portable-mode decision and the code around it. kestrane::portable::decide takes a
 * Probe of three callables: the executable path, home from the environment, and home from the user
 * database. It returns a Decision holding either a PortableConfig or a fatal message, plus whether
 * it created the data folder. A portable.dat marker beside the executable (resolved through
 * links), or in the working directory when the executable gives no usable folder, turns portable
 * mode on with data beside it; otherwise data_root falls back to a dot folder under home. Further
 * tests cover describe()'s quoting, the once-only init()/config() slot, and the portable mode
 * command's wire text.
 */
#include "services/portable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "commands/portable.hpp"
#include "lib/wire/wire_codec.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using kestrane::portable::Decision;
using kestrane::portable::PortableConfig;
using kestrane::portable::Probe;

namespace {

using kestrane::test::TempDir;
using MaybeText = std::optional<std::string>;

// Switches the process working directory for one scope and restores it on destruction; previous is
// filled by its default member initializer before the constructor body changes directory, so the
// saved path is the old one.
struct WorkingDirectory {
  fs::path previous = fs::current_path();
  explicit WorkingDirectory(const fs::path& to) { fs::current_path(to); }
  ~WorkingDirectory() { fs::current_path(previous); }
};

// Builds a Probe whose callables return fixed answers; the lambdas capture by value, so the Probe
// stays usable after the arguments are gone. The defaults give a home from both sources, so only
// the home tests pass their own.
Probe probe(MaybeText executable, MaybeText home = "/home/writer", MaybeText passwd = "/home/pw") {
  return Probe{[=] { return executable; }, [=] { return home; }, [=] { return passwd; }};
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Folder with a stand-in executable; the marker and `data` go beside it.
fs::path make_app(const fs::path& base) {
  fs::create_directories(base / "app");
  touch(base / "app" / "kestrane");
  return base / "app";
}

// Names directly inside folder, not recursing; a set so comparisons ignore listing order.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Records a failure when a fatal message is present but still returns a config so the test goes
// on; the placeholder is disabled and its data_root "<fatal>" makes later comparisons fail
// visibly.
PortableConfig expect_config(const Decision& decision) {
  EXPECT_TRUE(decision.fatal_message.empty()) << decision.fatal_message;
  return decision.config.value_or(PortableConfig{false, "<fatal>"});
}

TEST(PortableDecide, MarkerFileOrFolderSwitchesPortableModeOn) {
  // The same checks run with the marker as a plain file and as a folder; both must count, each in
  // a fresh TempDir.
  const std::pair<const char*, void (*)(const fs::path&)> markers[] = {
      {"file", [](const fs::path& p) { touch(p); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& [kind, make_marker] : markers) {
    TempDir temp;
    const fs::path app = make_app(temp.path());
    make_marker(app / "portable.dat");

    const Decision decision = kestrane::portable::decide(probe(app / "kestrane"));
    const PortableConfig config = expect_config(decision);

    EXPECT_TRUE(config.enabled) << kind;
    EXPECT_TRUE(decision.data_root_made) << kind;
    EXPECT_EQ(config.data_root, (app / "data").string()) << kind;
    // stat gives the raw mode; masking with 0777 drops the file-type bits, so only owner-only
    // access 0700 passes.
    struct stat info {};
    ASSERT_EQ(::stat((app / "data").c_str(), &info), 0) << kind;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << kind;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << kind;
    EXPECT_TRUE(entries(app / "data").empty()) << "writability probe left a file, " << kind;
  }
}

// An existing data folder is neither recreated nor emptied: data_root_made stays false and its
// file survives untouched.
TEST(PortableDecide, ExistingDataFolderIsKeptAsItIs) {
  TempDir temp;
  const fs::path app = make_app(temp.path());
  touch(app / "portable.dat");
  fs::create_directory(app / "data");
  touch(app / "data" / "settings.json");

  const Decision decision = kestrane::portable::decide(probe(app / "kestrane"));
  const PortableConfig config = expect_config(decision);

  EXPECT_TRUE(config.enabled);
  EXPECT_FALSE(decision.data_root_made);
  EXPECT_EQ(entries(app / "data"), std::set<std::string>{"settings.json"});
}

TEST(PortableDecide, DanglingMarkerLinkDoesNotCount) {
  TempDir temp;
  const fs::path app = make_app(temp.path());
  // A portable.dat link pointing at nothing does not enable portable mode; the fallback root under
  // home is reported but not created, and no data folder appears beside the executable.
  fs::create_symlink(temp.path() / "missing", app / "portable.dat");
  const fs::path home = temp.path() / "home";
  fs::create_directory(home);

  const PortableConfig config = expect_config(kestrane::portable::decide(probe(app / "kestrane", home.string())));

  EXPECT_FALSE(config.enabled);
  EXPECT_EQ(config.data_root, (home / ".kestrane").string());
  EXPECT_FALSE(fs::exists(home / ".kestrane"));
  EXPECT_FALSE(fs::exists(app / "data"));
}

TEST(PortableDecide, MarkerIsLookedForBesideTheLinkedExecutable) {
  TempDir temp;
  const fs::path app = make_app(temp.path());
  touch(app / "portable.dat");
  fs::create_directory(temp.path() / "bin");
  // The probe reports a relative link in bin whose target is in app; only app holds the marker, so
  // a data root under app proves the link was resolved before the marker was looked for.
  fs::create_symlink("../app/kestrane", temp.path() / "bin" / "kestrane");

  const PortableConfig config = expect_config(kestrane::portable::decide(probe(temp.path() / "bin" / "kestrane")));

  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.data_root, (app / "data").string());
  EXPECT_FALSE(fs::exists(temp.path() / "bin" / "data"));
}

TEST(PortableDecide, UnknownExecutableFallsBackToWorkingDirectory) {
  // Three executables that yield no usable folder: none at all, a path under a missing folder, and
  // an empty string. Each falls back to the working directory; data_root is reported as the
  // relative ./data while the folder is made in that directory.
  const MaybeText unusable[] = {std::nullopt, "/nonexistent-kestrane-dir/kestrane", ""};
  for (const auto& executable : unusable) {
    TempDir temp;
    touch(temp.path() / "portable.dat");
    // Declared after temp, so it is destroyed first and the working directory is restored before
    // the folder is removed.
    WorkingDirectory cwd(temp.path());

    const PortableConfig config = expect_config(kestrane::portable::decide(probe(executable)));

    EXPECT_TRUE(config.enabled) << executable.value_or("<none>");
    EXPECT_EQ(config.data_root, "./data");
    EXPECT_TRUE(fs::is_directory(temp.path() / "data"));
  }
}

TEST(PortableDecide, FileInTheWayOfDataIsFatal) {
  TempDir temp;
  const fs::path app = make_app(temp.path());
  touch(app / "portable.dat");
  // A regular file named data blocks the folder: decide gives no config, and the message carries
  // the system's error text and number for the failed creation.
  touch(app / "data");

  const Decision decision = kestrane::portable::decide(probe(app / "kestrane"));

  EXPECT_FALSE(decision.config);
  EXPECT_EQ(decision.fatal_message, "Portable mode: cannot create data directory at " + (app / "data").string() +
                                        ": File exists (os error 17). Move Kestrane out of Program Files or any "
                                        "read-only location.");
}

TEST(PortableDecide, HomeComesFromEnvironmentThenUserDatabase) {
  struct Case {
    MaybeText home, passwd;
    std::optional<std::string> data_root;  // none: fatal
  };
  // In order of preference: a non-empty environment home wins; an empty or unset one falls to the
  // user database; a trailing slash is trimmed, so "/home/pw/" gives "/home/pw/.kestrane"; "/"
  // gives "/.kestrane"; when neither source is non-empty the decision is fatal.
  const Case cases[] = {
      {"/home/env", "/home/pw", "/home/env/.kestrane"},
      {"", "/home/pw", "/home/pw/.kestrane"},
      {std::nullopt, "/home/pw/", "/home/pw/.kestrane"},
      {"/", std::nullopt, "/.kestrane"},
      {"", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  // One app folder without a marker serves every case, so each decision is non-portable.
  TempDir temp;
  const fs::path app = make_app(temp.path());
  for (const auto& c : cases) {
    const Decision decision = kestrane::portable::decide(probe(app / "kestrane", c.home, c.passwd));
    const std::string label = c.home.value_or("<unset>") + " / " + c.passwd.value_or("<unset>");
    if (c.data_root) {
      ASSERT_TRUE(decision.config) << label << ": " << decision.fatal_message;
      EXPECT_FALSE(decision.config->enabled) << label;
      EXPECT_EQ(decision.config->data_root, *c.data_root) << label;
    } else {
      EXPECT_FALSE(decision.config) << label;
      EXPECT_EQ(decision.fatal_message, "Cannot determine home directory for Kestrane user data") << label;
    }
  }
}

TEST(PortableDescribe, QuotesThePathLikeADiagnostic) {
  EXPECT_EQ(kestrane::portable::describe({true, "/opt/kestrane/data"}),
            "PortableConfig { enabled: true, data_root: \"/opt/kestrane/data\" }");
  EXPECT_EQ(kestrane::portable::describe({false, "/h/\"q\"\\\n\x01\xff/caf\xC3\xA9"}),
            "PortableConfig { enabled: false, data_root: \"/h/\\\"q\\\"\\\\\\n\\u{1}\\xFF/caf\xC3\xA9\" }");
}

TEST(PortableSlot, ConfigBeforeInitIsFatal) {
  // EXPECT_EXIT runs the call in a child process and matches its stderr; config() before init()
  // must print exactly this line and exit with 101.
  EXPECT_EXIT(kestrane::portable::config(), testing::ExitedWithCode(101),
              "^portable::init\\(\\) must be called before config\\(\\)\n$");
}

TEST(PortableSlot, SecondInitIsFatalAndShowsTheRejectedDecision) {
  // Both calls run in the same death-test child, so the first init succeeds and the second exits.
  // The message shows the rejected decision in describe()'s format; enabled and data_root are left
  // open because they depend on the machine running the test.
  EXPECT_EXIT(
      {
        kestrane::portable::init();
        kestrane::portable::init();
      },
      testing::ExitedWithCode(101),
      "^portable::init\\(\\) called more than once: PortableConfig \\{ enabled: (true|false), "
      "data_root: \".*\" \\}\n$");
}

TEST(PortableModeCommand, AnswersEnabledAndTextDataRootInOrder) {
  using kestrane::commands::portable_mode_info;
  using kestrane::wire::to_text;
  // Fields come out in the order enabled, then data_root.
  EXPECT_EQ(to_text(portable_mode_info({true, "/opt/kestrane/data"})),
            R"({"enabled":true,"data_root":"/opt/kestrane/data"})");
  // A data_root that is not valid UTF-8 is still sent as text: each invalid byte is replaced by
  // the same three-byte sequence.
  EXPECT_EQ(to_text(portable_mode_info({false, "/home/r\xE9sum\xE9/.kestrane"})),
            "{\"enabled\":false,\"data_root\":\"/home/r\xEF\xBF\xBDsum\xEF\xBF\xBD/.kestrane\"}");
}

}  // namespace
