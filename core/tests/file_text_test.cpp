// read_file, write_file, get_file_encoding and is_text_file on real files: byte-order marks,
// UTF-16, legacy files made by a standard codec, numeric character references,
// encoding keys, and the remembered encoding following a rename.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/project_files.hpp"
#include "services/encoding/text_encoding.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::commands {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// Enough French for the detector to be sure of windows-1252.
constexpr const char* french = "Caf\xE9 cr\xE8me, d\xE9j\xE0 vu, tr\xE8s \xE9l\xE9gant.\n";
// The same sentence in UTF-8, which reading french must produce.
constexpr const char* french_utf8 =
    "Caf\xC3\xA9 cr\xC3\xA8me, d\xC3\xA9j\xC3\xA0 vu, tr\xC3\xA8s \xC3\xA9l\xC3\xA9gant.\n";

// An empty expected encoding is what decode_file_bytes reports for UTF-8, with or without its
// mark.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string text;
  std::string encoding;
};

TEST(DecodeFileBytes, MarksUtf16AndUtf8) {
  // Rows with NUL bytes give an explicit length, since std::string built from a bare literal stops
  // at the first NUL. A UTF-16 mark alone gives empty text but still names the encoding. An odd
  // trailing byte, or an unpaired surrogate, yields one replacement sequence, and decoding carries
  // on after it.
  const DecodeCase cases[] = {
      {"empty file", "", "", ""},
      {"one byte", "a", "a", ""},
      {"plain UTF-8", "h\xC3\xA9", "h\xC3\xA9", ""},
      {"UTF-8 mark dropped",
       "\xEF\xBB\xBF"
       "abc",
       "abc", ""},
      {"UTF-8 mark before bad bytes", "\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD", ""},
      {"only the UTF-16LE mark", "\xFF\xFE", "", "UTF-16LE"},
      {"only the UTF-16BE mark", "\xFE\xFF", "", "UTF-16BE"},
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "a\xC3\xA9", "UTF-16LE"},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9", "UTF-16BE"},
      {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", "UTF-16LE"},
      {"UTF-16LE odd trailing byte",
       std::string("\xFF\xFE"
                   "a\0b",
                   5),
       "a\xEF\xBF\xBD", "UTF-16LE"},
      {"UTF-16LE unpaired high surrogate",
       std::string("\xFF\xFE\x3D\xD8"
                   "a\0",
                   6),
       "\xEF\xBF\xBD"
       "a",
       "UTF-16LE"},
      {"UTF-16BE unpaired low surrogate", std::string("\xFE\xFF\xDE\x00\0a", 6),
       "\xEF\xBF\xBD"
       "a",
       "UTF-16BE"},
  };
  for (const DecodeCase& c : cases) {
    const encoding::Decoded decoded = encoding::decode_file_bytes(c.bytes);
    EXPECT_EQ(decoded.text, c.text) << c.what;
    EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
  }
}

// With no mark and no evidence of a language, the fallback is windows-1252, and the lone high byte
// is decoded by that table.
TEST(DecodeFileBytes, NoEvidenceIsWindows1252) {
  // A lone high byte says nothing about any language.
  const encoding::Decoded decoded = encoding::decode_file_bytes("x\x80y");
  EXPECT_EQ(decoded.encoding, "windows-1252");
  EXPECT_EQ(decoded.text, "x\xE2\x82\xACy");
}

// Each fixture was written by Python's codecs; the .utf8 file holds its text.
struct LegacyCase {
  // Fixture stem: the ".txt" file holds the encoded bytes and the ".utf8" file the expected text.
  const char* file;
  // The name get_file_encoding must report after the read.
  const char* encoding;
};

// A read converts to UTF-8 and remembers the encoding in state. A write with no version encodes
// back into it, and must reproduce the fixture byte for byte. Each case gets a fresh folder, state
// and scope, so no entry carries over between encodings.
TEST(FileText, LegacyFilesRoundTripByteForByte) {
  const LegacyCase cases[] = {{"gbk", "GBK"},
                              {"big5", "Big5"},
                              {"shift_jis", "Shift_JIS"},
                              {"euc-kr", "EUC-KR"},
                              {"windows-1251", "windows-1251"},
                              {"windows-1252", "windows-1252"}};
  // KESTRANE_TEST_FIXTURES must be defined when the test is built.
  const fs::path fixtures = fs::path(KESTRANE_TEST_FIXTURES) / "encodings";
  for (const LegacyCase& c : cases) {
    const test::TempDir dir;
    encoding::EncodingState state;
    read_scope::ReadScope scope;
    const std::string original = test::read_all(fixtures / (std::string(c.file) + ".txt"));
    const fs::path file = dir.write_file("chapter.md", original);

    const std::string text = read_file(file.string(), state, scope).text;
    EXPECT_EQ(text, test::read_all(fixtures / (std::string(c.file) + ".utf8"))) << c.file;
    EXPECT_EQ(get_file_encoding(file.string(), state), c.encoding) << c.file;

    // No version is given, so the write is made without a conflict check.
    write_file(file.string(), text, std::nullopt, state, scope);
    EXPECT_EQ(test::read_all(file), original) << c.file;
    // ".kestrane-tmp" is the suffix reserved for the program's temporary files; none may be left
    // beside the file.
    EXPECT_FALSE(fs::exists(file.string() + ".kestrane-tmp")) << c.file;
  }
}

// Chinese files the detector takes for GBK, built on a GBK fixture with
// GB18030 byte sequences after it (each checked with `iconv -f GB18030`).
struct ChineseCase {
  const char* what;
  // Extra bytes appended to the GBK fixture.
  std::string tail_bytes;
  // The UTF-8 text those bytes must read as.
  std::string tail_text;
  // The encoding then reported. A Windows-style euro byte keeps "GBK" even beside a four-byte
  // sequence, while the other tails give "gb18030".
  std::string encoding;
};

TEST(FileText, ChineseFilesKeepTheirFourByteSequencesAndEuroSigns) {
  const ChineseCase cases[] = {
      {"four-byte sequences: bullet, trade mark, U+20000, U+1F600, U+0080",
       "\x81\x36\xA6\x31\x81\x36\xBE\x34\x95\x32\x82\x36\x94\x39\xFC\x36\x81\x30\x81\x30\n",
       "\xE2\x80\xA2\xE2\x84\xA2\xF0\xA0\x80\x80\xF0\x9F\x98\x80\xC2\x80\n", "gb18030"},
      {"euro sign as GB18030 writes it", "\xA2\xE3\n", "\xE2\x82\xAC\n", "gb18030"},
      {"euro sign as Windows writes GBK", "\x80\n", "\xE2\x82\xAC\n", "GBK"},
      {"the euro sign as Windows writes it beside a four-byte sequence", "\x80\x81\x36\xA6\x31\n",
       "\xE2\x82\xAC\xE2\x80\xA2\n", "GBK"},
  };
  const fs::path fixtures = fs::path(KESTRANE_TEST_FIXTURES) / "encodings";
  const std::string chinese = test::read_all(fixtures / "gbk.txt");
  const std::string chinese_text = test::read_all(fixtures / "gbk.utf8");
  for (const ChineseCase& c : cases) {
    const test::TempDir dir;
    encoding::EncodingState state;
    read_scope::ReadScope scope;
    // The fixture alone is taken for GBK; the tail decides which of the two names is reported.
    const std::string original = chinese + c.tail_bytes;
    const fs::path file = dir.write_file("chapter.md", original);

    const std::string text = read_file(file.string(), state, scope).text;
    EXPECT_EQ(text, chinese_text + c.tail_text) << c.what;
    EXPECT_EQ(get_file_encoding(file.string(), state), c.encoding) << c.what;

    // Whichever name was reported, saving the text just read must write the same bytes back.
    write_file(file.string(), text, std::nullopt, state, scope);
    EXPECT_EQ(test::read_all(file), original) << c.what << ": a save of the text read writes the same bytes";

    // New characters outside GBK are written as GB18030 sequences too.
    write_file(file.string(), "\xF0\x9F\x98\x82 \xE2\x84\xA2", std::nullopt, state, scope);  // 😂 ™
    // The expected bytes are four-byte sequences under either reported name.
    EXPECT_EQ(test::read_all(file), "\x94\x39\xFC\x38 \x81\x36\xBE\x34") << c.what;
  }
}

// A character with no byte in the file's encoding is written as a decimal reference, while the
// euro sign, which windows-1252 has, is written as its single byte. For example, "&#20013;" is
// U+4E2D in decimal. encode_as reports through unmappable whether any reference was needed, and it
// accepts a label with surrounding spaces.
TEST(FileText, UnmappableCharactersBecomeNumericReferences) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("old.txt", french);
  EXPECT_EQ(read_file(file.string(), state, scope).text, french_utf8);
  ASSERT_EQ(get_file_encoding(file.string(), state), "windows-1252");

  write_file(file.string(), "\xE4\xB8\xAD \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt, state, scope);  // 中 € 😀
  EXPECT_EQ(test::read_all(file), "&#20013; \x80 &#128512;");

  const encoding::Encoded euro = encoding::encode_as("\xE2\x82\xAC", "windows-1252");
  EXPECT_EQ(euro.bytes, "\x80");
  EXPECT_FALSE(euro.unmappable);
  EXPECT_TRUE(encoding::encode_as("\xE4\xB8\xAD", "windows-1252").unmappable);
  EXPECT_EQ(encoding::encode_as("\xE4\xB8\xAD", "  ISO-8859-2 ").bytes, "&#20013;");
}

// The windows-1252 entry follows the file through a rename, a rename of its folder and a move.
// Writing UTF-8 text at the new path therefore still produces the legacy bytes.
TEST(FileText, RenamingOrMovingALegacyFileOrItsFolderKeepsItsEncoding) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("book/old.txt", french);
  scope.open_project("main", dir.path().string());
  ASSERT_EQ(read_file(file.string(), state, scope).text, french_utf8);

  // The folder rename below moves the renamed file again, so the later checks use the path built
  // from folder rather than renamed.
  const std::string renamed = rename_item(file.string(), "new.txt", std::nullopt, state, scope);
  const std::string folder = rename_item((dir.path() / "book").string(), "novel", std::nullopt, state, scope);
  const fs::path moved = fs::path(folder) / "new.txt";
  ASSERT_EQ(fs::path(renamed).filename(), "new.txt");
  EXPECT_EQ(get_file_encoding(moved.string(), state), "windows-1252");
  write_file(moved.string(), french_utf8, std::nullopt, state, scope);
  EXPECT_EQ(test::read_all(moved), french);

  fs::create_directory(dir.path() / "drafts");
  // move_item returns the file's new path, which is where the entry must now be found.
  const std::string elsewhere = move_item(moved.string(), (dir.path() / "drafts").string(), state, scope);
  EXPECT_EQ(get_file_encoding(elsewhere, state), "windows-1252");
}

TEST(FileText, UnknownEncodingIsRefused) {
  EXPECT_EQ(error_of([] { encoding::encode_as("x", "no-such-label"); }), "Unknown encoding: no-such-label");
}

// The encoder must end in ASCII state, so its output closes with the escape back to ASCII.
TEST(FileText, Iso2022JpEndsInAsciiState) {
  // ESC $ B, the two bytes of 日, ESC ( B.
  EXPECT_EQ(encoding::encode_as("\xE6\x97\xA5", "ISO-2022-JP").bytes, "\x1B$BF|\x1B(B");
}

// The mark is dropped on read and not written back. Afterwards get_file_encoding reports "UTF-8",
// even though decode_file_bytes reports an empty name for marked UTF-8.
TEST(FileText, ByteOrderMarkIsDroppedOnSave) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("bom.md",
                                       "\xEF\xBB\xBF"
                                       "abc");
  EXPECT_EQ(read_file(file.string(), state, scope).text, "abc");
  write_file(file.string(), "abc", std::nullopt, state, scope);
  EXPECT_EQ(test::read_all(file), "abc");
  EXPECT_EQ(get_file_encoding(file.string(), state), "UTF-8");
}

// A UTF-16 file is saved as UTF-8 bytes, but its entry still says UTF-16LE until the next read
// sees UTF-8 and replaces it.
TEST(FileText, Utf16IsWrittenBackAsUtf8AndKeepsItsEntryUntilRead) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("wide.md", std::string("\xFF\xFE"
                                                              "a\0",
                                                              4));
  EXPECT_EQ(read_file(file.string(), state, scope).text, "a");
  write_file(file.string(), "\xC3\xA9", std::nullopt, state, scope);
  EXPECT_EQ(test::read_all(file), "\xC3\xA9");
  EXPECT_EQ(get_file_encoding(file.string(), state), "UTF-16LE");
  read_file(file.string(), state, scope);
  EXPECT_EQ(get_file_encoding(file.string(), state), "UTF-8");
}

// The entry is found by the resolved path. A read through a symbolic link sets it for the real
// file, and a relative path taken from the working folder reaches the same entry. A file never
// read reports UTF-8.
TEST(FileText, LinkRelativeAndRealPathShareAnEntry) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("sub/old.txt", french);
  fs::create_symlink(file, dir.path() / "link.txt");
  read_file((dir.path() / "link.txt").string(), state, scope);
  EXPECT_EQ(get_file_encoding(file.string(), state), "windows-1252");

  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is set back right after the one lookup
  // that needs it.
  fs::current_path(dir.path());
  const std::string relative = get_file_encoding("sub/old.txt", state);
  fs::current_path(before);
  EXPECT_EQ(relative, "windows-1252");
  EXPECT_EQ(get_file_encoding((dir.path() / "never-read.txt").string(), state), "UTF-8");
}

// Each failure names the path in its message. Path guard refusals apply to read and write alike. A
// directory is reported with the system's error text and number.
TEST(FileText, FailuresNameThePathAndWriteNothing) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const std::string missing_parent = (dir.path() / "nope").string();
  EXPECT_EQ(error_of([&] { write_file(missing_parent + "/x.md", "x", std::nullopt, state, scope); }),
            "File not found: Parent directory does not exist: " + missing_parent);
  // The failed write must not create the missing parent.
  EXPECT_FALSE(fs::exists(missing_parent));

  const std::string missing = (dir.path() / "missing.md").string();
  EXPECT_EQ(error_of([&] { read_file(missing, state, scope); }), "File not found: " + missing);
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_EQ(error_of([&] { read_file((dir.path() / "dangling").string(), state, scope); }),
            "File not found: " + (dir.path() / "dangling").string());
  EXPECT_EQ(error_of([&] { read_file(dir.path().string(), state, scope); }), "IO error: Is a directory (os error 21)");

  EXPECT_EQ(error_of([&] { read_file("/etc/hosts", state, scope); }), "Path not allowed: /etc/hosts");
  EXPECT_EQ(error_of([&] { write_file("a/../b.md", "x", std::nullopt, state, scope); }),
            "Path not allowed: Path traversal not allowed: a/../b.md");
}

// A save names the version it started from: it replaces exactly that, and
// refuses, writing nothing, a file someone else changed since.
TEST(FileText, SaveReplacesOnlyTheVersionItStartedFrom) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("old.txt", french);
  // version is derived from the bytes on disk, here the windows-1252 bytes, not the decoded text.
  const TextFile read = read_file(file.string(), state, scope);
  EXPECT_EQ(read.encoding, "windows-1252");
  EXPECT_EQ(read.version, project_files::version_of(std::string(french)));

  // The version written is the one of the bytes on disk, not of the text sent.
  const WrittenFile saved = write_file(file.string(), french_utf8, read.version, state, scope);
  EXPECT_FALSE(saved.conflict);
  EXPECT_EQ(saved.version, read.version) << "the same bytes";
  const WrittenFile changed = write_file(file.string(), "Caf\xC3\xA9 noir.\n", saved.version, state, scope);
  ASSERT_FALSE(changed.conflict);
  EXPECT_EQ(changed.version, project_files::version_of(std::string("Caf\xE9 noir.\n")));
  EXPECT_EQ(read_file(file.string(), state, scope).version, changed.version);

  // Changing the file behind the reader's back makes the next versioned save a conflict.
  dir.write_file("old.txt", "someone else's text");
  const WrittenFile refused = write_file(file.string(), "mine", changed.version, state, scope);
  // On conflict nothing is written, and the returned version is that of the bytes now on disk.
  EXPECT_TRUE(refused.conflict);
  EXPECT_EQ(refused.version, project_files::version_of(std::string("someone else's text")));
  EXPECT_EQ(test::read_all(file), "someone else's text");
  EXPECT_FALSE(fs::exists(file.string() + ".kestrane-tmp"));

  // Without a version the write goes ahead; a file deleted since is written again.
  EXPECT_FALSE(write_file(file.string(), "mine", std::nullopt, state, scope).conflict);
  fs::remove(file);
  // The file was deleted, so the stale version is not a conflict and the file is written again.
  EXPECT_FALSE(write_file(file.string(), "back", refused.version, state, scope).conflict);
  EXPECT_EQ(test::read_all(file), "back");
}

// A file whose name has no extension opens when its start reads as text.
TEST(FileText, AFileReadsAsTextByItsFirstBlock) {
  const test::TempDir dir;
  read_scope::ReadScope scope;
  // The length is given explicitly because the signature contains NUL bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Only the first kTextProbeBytes bytes are inspected. A NUL as the last byte of that block marks
  // binary, while one just past it goes unseen. A file with a UTF-16 mark counts as text despite
  // its NULs, and an empty file counts as text.
  const std::pair<const char*, std::pair<std::string, bool>> cases[] = {
      {"empty", {"", true}},
      {"plain UTF-8", {"# Read me\n\nCaf\xC3\xA9.\n", true}},
      {"a legacy encoding", {french, true}},
      {"UTF-16LE with its mark",
       {std::string("\xFF\xFE"
                    "a\0b\0",
                    6),
        true}},
      {"UTF-16BE with its mark", {std::string("\xFE\xFF\0a\0b", 6), true}},
      {"UTF-8 with its mark",
       {"\xEF\xBB\xBF"
        "abc",
        true}},
      {"a picture", {png, false}},
      {"a NUL at the end of the first block", {std::string(encoding::kTextProbeBytes - 1, 'a') + '\0', false}},
      {"a NUL past the first block", {std::string(encoding::kTextProbeBytes, 'a') + '\0', true}},
  };
  for (const auto& [what, content] : cases) {
    const fs::path file = dir.write_file("README", content.first);
    EXPECT_EQ(is_text_file(file.string(), scope), content.second) << what;
  }

  const std::string missing = (dir.path() / "gone").string();
  EXPECT_EQ(error_of([&] { is_text_file(missing, scope); }), "File not found: " + missing);
  EXPECT_EQ(error_of([&] { is_text_file(dir.path().string(), scope); }), "IO error: Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { is_text_file("/etc/hosts", scope); }), "Path not allowed: /etc/hosts");
}

// The save must keep mode 0600. The 07777 mask also compares the setuid, setgid and sticky bits,
// not only the permission bits.
TEST(FileText, SaveKeepsTheFilesPermissions) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path file = dir.write_file("private.md", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  write_file(file.string(), "new", std::nullopt, state, scope);
  // Zero-initialised, so no field is left indeterminate if stat fails.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_all(file), "new");
}

// A final newline does not start another line, CRLF counts once, and "\n\n" counts two lines.
TEST(FileText, ContentLinesAsTheWriteLogCountsThem) {
  const std::pair<const char*, std::size_t> cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\r\nb", 2}, {"\n\n", 2}};
  for (const auto& [text, lines] : cases) EXPECT_EQ(count_lines(text), lines) << text;
}

// After each rename on disk, moved() must carry the entries. The file's entry leaves its old key,
// and a folder move carries every entry beneath the folder. The sibling "book-notes" shares the
// prefix "book" but keeps its entry, so the match is made by whole path component.
TEST(EncodingState, RenameCarriesTheEntriesOfAFileAndOfAFolder) {
  const test::TempDir dir;
  encoding::EncodingState state;
  read_scope::ReadScope scope;
  const fs::path book = dir.path() / "book";
  const fs::path chapter = dir.write_file("book/ch1.md", french);
  const fs::path sibling = dir.write_file("book-notes/n.md", french);
  read_file(chapter.string(), state, scope);
  read_file(sibling.string(), state, scope);

  fs::rename(chapter, book / "one.md");
  state.moved(chapter, book / "one.md");
  EXPECT_EQ(get_file_encoding((book / "one.md").string(), state), "windows-1252");
  // lookup gives nullopt for a path with no entry.
  EXPECT_EQ(state.lookup(chapter.string()), std::nullopt);

  fs::rename(book, dir.path() / "novel");
  state.moved(book, dir.path() / "novel");
  EXPECT_EQ(get_file_encoding((dir.path() / "novel/one.md").string(), state), "windows-1252");
  EXPECT_EQ(get_file_encoding(sibling.string(), state), "windows-1252");
}

}  // namespace
}  // namespace kestrane::commands

namespace kestrane::encoding {
namespace {

// KNOWN DIFFERENCES: the converters' tables are not the web's for these
// bytes. Each row pins what we do today beside what the web's tables give, so
// exact tables can replace these converters later and this table with them.
struct KnownDifference {
  const char* encoding;
  // Input bytes in the named encoding.
  std::string bytes;
  // UTF-8 text this program produces today.
  std::string ours;
  // UTF-8 text the web's tables give.
  std::string web;
};

TEST(KnownDifferenceFromWebTables, Decoding) {
  const KnownDifference rows[] = {
      {"Shift_JIS", "\x81\x60", "\xEF\xBD\x9E" /* U+FF5E */, "\xE3\x80\x9C" /* U+301C */},
      {"Big5", "\x87\x40", "\xEF\x89\xA6" /* U+F266 */, "\xE4\x8F\xB0" /* U+43F0 */},
      {"windows-874", "\xDB", "\xEF\xA3\x81" /* U+F8C1 */, "\xEF\xBF\xBD"},
  };
  // EXPECT_NE keeps a row from pinning a value that equals the web's, which would mean the
  // difference no longer exists.
  for (const KnownDifference& row : rows) {
    EXPECT_EQ(decode_as(row.bytes, row.encoding).text, row.ours) << row.encoding << "; the web gives another text";
    EXPECT_NE(row.ours, row.web);
  }
}

// Today the yen sign is unmappable in Shift_JIS here, so it becomes the reference "&#165;", its
// code point in decimal.
TEST(KnownDifferenceFromWebTables, Encoding) {
  // The web's Shift_JIS encoder writes U+00A5 as 0x5C.
  EXPECT_EQ(encode_as("\xC2\xA5", "Shift_JIS").bytes, "&#165;");
}

}  // namespace
}  // namespace kestrane::encoding
