/*
 * Checks the text of AppError messages. Each factory fills a fixed template, and OS failures print
 * the system message with the errno number. The IPC reply is the message as a JSON string. TOML
 * parse errors are rendered by toml_error_text with a source excerpt and carets. The file-system
 * test gets real error codes from a temporary directory, so the expected strings assume POSIX
 * errno numbers and messages.
 */
#include "lib/dispatch/app_error.hpp"
#include "lib/wire/toml_error_text.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kestrane::AppError;
namespace wire = kestrane::wire;

// message() and what() must agree for every variant. other() carries its text with no prefix, and
// toml_parse keeps the trailing newline it was given.
TEST(AppError, EachVariantFillsItsTemplate) {
  const std::pair<AppError, const char*> cases[] = {
      {AppError::io_errno(ENOENT), "IO error: No such file or directory (os error 2)"},
      {AppError::io(std::make_error_code(std::errc::permission_denied)), "IO error: Permission denied (os error 13)"},
      {AppError::io_text("stream closed early"), "IO error: stream closed early"},
      {AppError::toml_parse("missing field `name`\n"), "TOML parse error: missing field `name`\n"},
      {AppError::toml_serialize("unsupported value"), "TOML serialize error: unsupported value"},
      {AppError::json(wire::ParseError("expected value", 1, 6)), "JSON error: expected value at line 1 column 6"},
      {AppError::file_not_found("/p/a.md"), "File not found: /p/a.md"},
      {AppError::not_a_directory("/p/a.md"), "Not a directory: /p/a.md"},
      {AppError::path_not_allowed("/etc/passwd"), "Path not allowed: /etc/passwd"},
      {AppError::invalid_input("Filename cannot be empty"), "Invalid input: Filename cannot be empty"},
      {AppError::other("Lock poisoned: poisoned lock: another task failed inside"),
       "Lock poisoned: poisoned lock: another task failed inside"},
      {AppError::other("Bad config: missing token"), "Bad config: missing token"},
  };
  for (const auto& [error, message] : cases) {
    EXPECT_EQ(error.message(), message);
    EXPECT_STREQ(error.what(), message);
  }
}

TEST(AppError, OperatingSystemFailuresOfRealFiles) {
  const kestrane::test::TempDir dir;
  const auto file = dir.write_file("note.md", "x");

  std::error_code code;
  std::filesystem::create_directory(file / "inside", code);  // a file where a folder must be
  // Making a directory under a regular file gives ENOTDIR, which is errno 20 here.
  EXPECT_EQ(AppError::io(code).message(), "IO error: Not a directory (os error 20)");

  (void)std::filesystem::file_size(dir.path() / "missing.md", code);
  EXPECT_EQ(AppError::io(code).message(), "IO error: No such file or directory (os error 2)");
}

TEST(AppError, ReplyIsTheMessageAsAJsonString) {
  const AppError error = AppError::file_not_found(R"(C:\notes\"draft".md)");
  const std::string reply = wire::write_compact(kestrane::app_error_to_ipc(error));
  // Each backslash and quote of the path is escaped once in the compact JSON, and parsing the
  // reply gives back exactly the message.
  EXPECT_EQ(reply, R"("File not found: C:\\notes\\\"draft\".md")");
  EXPECT_EQ(wire::parse(reply).get<std::string>(), error.message());
}

TEST(AppError, TomlParseErrorPointsAtTheFaultWithCarets) {
  const std::string source = "[project]\nname = \"x\"\nversion = oops\n";
  const AppError error = AppError::toml_parse_at(source, 3, 11, 4, "invalid string\nexpected `\"`, `'`");
  EXPECT_EQ(error.message(),
            "TOML parse error: TOML parse error at line 3, column 11\n"
            "  |\n"
            "3 | version = oops\n"
            "  |           ^^^^\n"
            "invalid string\n"
            "expected `\"`, `'`");
}

TEST(AppError, TomlCaretsStayOnTheLine) {
  std::string source;
  // Eleven one-line entries push the failing line to 12, so the gutter becomes two digits wide.
  for (int i = 1; i < 12; ++i) source += "k" + std::to_string(i) + " = 1\n";
  source += "t\xC3\xABxt = [\n";
  // A span that runs past the line is cut at its end; the gutter widens with
  // the line number; the column counts characters, not bytes.
  EXPECT_EQ(kestrane::toml_error_text(source, 12, 6, 40, "unclosed array"),
            "TOML parse error at line 12, column 6\n"
            "   |\n"
            "12 | t\xC3\xABxt = [\n"
            "   |      ^^^\n"
            "unclosed array");
  // At the end of the line one caret stands just past it.
  EXPECT_EQ(kestrane::toml_error_text("a = ", 1, 5, 0, "expected a value"),
            "TOML parse error at line 1, column 5\n"
            "  |\n"
            "1 | a = \n"
            "  |     ^\n"
            "expected a value");
  // The two-argument form adds an "in `table`" line only when the table name is non-empty.
  EXPECT_EQ(kestrane::toml_error_text("missing field `name`", "project"), "missing field `name`\nin `project`");
  EXPECT_EQ(kestrane::toml_error_text("missing field `project`", ""), "missing field `project`");
}

}  // namespace
