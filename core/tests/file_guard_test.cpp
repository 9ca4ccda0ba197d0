// The path guard, the new-name check, the collision names and strict Base64.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/dispatch/app_error.hpp"
#include "services/encoding/base64.hpp"
#include "services/files/collision_names.hpp"
#include "services/files/path_guard.hpp"

namespace kestrane {
namespace {

using namespace std::string_literals;

// Runs the call and turns an AppError into its message, so one EXPECT_EQ per row can compare
// "refused with this text" against "passed" (nullopt). Any other exception type is not caught and
// fails the test.
template <class F>
std::optional<std::string> refusal_of(F&& call) {
  try {
    // When the call throws, nothing after the throw inside it runs, including any expectation it
    // holds.
    call();
  } catch (const AppError& error) {
    return error.message();
  }
  // Reached only when the call returned without throwing.
  return std::nullopt;
}

// Each row pairs a path with the exact refusal text, or none when the path must pass unchanged.
TEST(PathGuard, RefusesSystemFoldersTraversalAndNul) {
  struct Case {
    std::string path;
    std::optional<std::string> error;  // none: passes
  };
  // The rows expect the folder check to be case-sensitive and to match whole components only, so
  // "/ETC", "/etcetera" and "/usrlocal" pass. Doubled slashes and "." components still reach a
  // refused folder. Only a whole ".." component counts as traversal, so "a..b.md" and "..." pass,
  // and a traversal refusal carries both prefixes. The long-name rows show the order of checks:
  // 256 bytes under /home is refused as invalid input, but under /etc the folder refusal wins. 255
  // bytes is the longest component accepted.
  const Case cases[] = {
      {"/etc/hosts", "Path not allowed: /etc/hosts"},
      {"/usr", "Path not allowed: /usr"},
      {"/usr/local/x", "Path not allowed: /usr/local/x"},
      {"/bin/sh", "Path not allowed: /bin/sh"},
      {"/sbin/x", "Path not allowed: /sbin/x"},
      {"/System/Library", "Path not allowed: /System/Library"},
      {"//etc/hosts", "Path not allowed: //etc/hosts"},
      {"/./etc/hosts", "Path not allowed: /./etc/hosts"},
      {"/home/u/../etc/x", "Path not allowed: Path traversal not allowed: /home/u/../etc/x"},
      {"a/../b", "Path not allowed: Path traversal not allowed: a/../b"},
      {"..", "Path not allowed: Path traversal not allowed: .."},
      // The NUL test comes first, so a traversal with a NUL gets the plain text.
      {"/home/a\0/../x"s, "Path not allowed: /home/a\0/../x"s},
      {"/etcetera/x", std::nullopt},
      {"/ETC/hosts", std::nullopt},
      {"/system/x", std::nullopt},
      {"/usrlocal", std::nullopt},
      {"/home/u/usr/x", std::nullopt},
      {"notes/ch1.md", std::nullopt},
      {"etc/hosts", std::nullopt},
      {"/home/u/a..b.md", std::nullopt},
      {"/home/u/...", std::nullopt},
      {"", std::nullopt},
      // A component longer than a name may be, after the other tests.
      {"/home/u/" + std::string(256, 'n') + "/a.md",
       "Invalid input: File name is too long: 256 bytes, the limit is 255 bytes"},
      {"/etc/" + std::string(256, 'n'), "Path not allowed: /etc/" + std::string(256, 'n')},
      {"/home/u/" + std::string(255, 'n'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The inner EXPECT_EQ checks that an accepted path is returned unchanged. When validate_path
    // throws, that expectation never runs, and the message is compared with the row instead.
    std::optional<std::string> error = refusal_of([&] { EXPECT_EQ(validate_path(c.path), c.path); });
    EXPECT_EQ(error, c.error);
  }
}

// The rows cover separators, ".." anywhere in a name, NUL, the empty name, the reserved temporary
// suffix and the byte limit. The suffix refusal is expected to be case-sensitive and to apply only
// at the very end of the name, so ".kestrane-tmp.md" and the upper-case form pass. 255 bytes
// passes, and 300 is refused with its length in the message.
TEST(PathGuard, FileNamesRefuseSeparatorsDotsAndNulThenEmptyThenTemporaryNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", "Invalid input: Filename cannot be empty"},
      {"a/b", "Invalid input: Invalid filename: a/b"},
      {"a\\b", "Invalid input: Invalid filename: a\\b"},
      {"x..y", "Invalid input: Invalid filename: x..y"},
      {"..", "Invalid input: Invalid filename: .."},
      {"a\0b"s, "Invalid input: Invalid filename: a\0b"s},
      {".env", std::nullopt},
      {"my notes, final!.md", std::nullopt},
      // The name of the program's temporary files is never given to the writer's.
      {"ch2.kestrane-tmp",
       "Invalid input: Names ending in .kestrane-tmp are kept for the program's temporary files: ch2.kestrane-tmp"},
      {"ch2.kestrane-tmp.md", std::nullopt},
      {"ch2.KESTRANE-TMP", std::nullopt},
      // Longer than the system takes: refused before anything is tried.
      {std::string(255, 'x'), std::nullopt},
      {std::string(300, 'x'), "Invalid input: File name is too long: 300 bytes, the limit is 255 bytes"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // The init-capture names the structured binding, because lambdas could not capture structured
    // bindings directly before C++20.
    EXPECT_EQ(refusal_of([&name = name] { EXPECT_EQ(validate_file_name(name), name); }), expected);
  }
}

// A name is split before its last dot, unless that dot is its first character, so ".env" keeps the
// whole name as its stem while ".config.json" splits. "a." keeps an empty extension after the dot.
// Folder names are never split. Copy index 1 adds " copy", and a higher index adds " copy N".
TEST(CollisionNames, SplitBeforeTheLastDotUnlessItLeads) {
  struct Case {
    const char* name;
    // Expected result of numbered_name with 2.
    const char* numbered;
    // Expected result of numbered_folder_name with 2, which always appends to the whole name.
    const char* folder;
    // Expected result of copy_name with 1, which carries no number.
    const char* copy;
    const char* copy3;
  };
  const Case cases[] = {
      {"ch.md", "ch 2.md", "ch.md 2", "ch copy.md", "ch copy 3.md"},
      {"notes", "notes 2", "notes 2", "notes copy", "notes copy 3"},
      {".env", ".env 2", ".env 2", ".env copy", ".env copy 3"},
      {"archive.tar.gz", "archive.tar 2.gz", "archive.tar.gz 2", "archive.tar copy.gz", "archive.tar copy 3.gz"},
      {"a.", "a 2.", "a. 2", "a copy.", "a copy 3."},
      {".config.json", ".config 2.json", ".config.json 2", ".config copy.json", ".config copy 3.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbered_name(c.name, 2), c.numbered);
    EXPECT_EQ(numbered_folder_name(c.name, 2), c.folder);
    EXPECT_EQ(copy_name(c.name, 1), c.copy);
    EXPECT_EQ(copy_name(c.name, 3), c.copy3);
  }
}

// Only the standard alphabet with full padding decodes. The empty text gives empty bytes, and the
// s-suffix keeps the three zero bytes of "AAAA" in the expected string.
TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"+/8=", "\xfb\xff"}, {"AAAA", "\0\0\0"s},
  };
  for (const auto& [text, bytes] : good) EXPECT_EQ(decode_base64_strict(text), bytes) << text;

  // Each row breaks one rule: missing or extra padding, whitespace, non-zero leftover bits in the
  // last character, padding before more data, the URL-safe alphabet, or padding with no data
  // before it.
  const char* bad[] = {
      "QQ",          // padding missing
      "QUI",         // padding missing
      "QQ= =",       // space
      "QUJD\nQUJD",  // line break
      "QR==",        // bits set after the data
      "QUJ=",        // bits set after the data
      "Q===",        // too much padding
      "QQ==QUJD",    // padding in the middle
      "QU-D",        // URL-safe alphabet
      "QUJD=",       // stray padding
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    const std::optional<std::string> error = refusal_of([&] { decode_base64_strict(text); });
    // ASSERT_TRUE returns from the whole test, so a row that decodes ends the loop early and the
    // dereference below is reached only when a message exists.
    ASSERT_TRUE(error);
    // Only the shared prefix is pinned, so the detail after it may differ from row to row.
    EXPECT_TRUE(error->starts_with("Invalid input: Invalid base64: ")) << *error;
  }
}

}  // namespace
}  // namespace kestrane
