// The project's AI files: saved conversations, prompt files and the memory
// note, on real folders, links leading out of the project among them.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "lib/dispatch/app_error.hpp"
#include "services/ai/ai_files.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using ai_files::AiSessionKind;
using test::read_all;
using test::write_text_file;

std::string ai_message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& error) {
    return error.message();
  }
  return "";
}

void set_mtime(const fs::path& path, long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(AiFiles, SessionsAreWrittenListedReadAndDeleted) {
  test::TempDir project;
  const std::string dir = project.path().string();
  EXPECT_TRUE(ai_files::list_sessions(dir, AiSessionKind::talk).empty());
  EXPECT_EQ(ai_files::read_session(dir, AiSessionKind::talk, "never"), std::nullopt);
  EXPECT_NO_THROW(ai_files::delete_session(dir, AiSessionKind::talk, "never"));

  ai_files::write_session(dir, AiSessionKind::talk, "b", R"({"messages":[]})");
  ai_files::write_session(dir, AiSessionKind::talk, "a", "[1, 2]");
  ai_files::write_session(dir, AiSessionKind::agent, "x", "{}");
  const fs::path sessions = project.path() / ".kestrane/ai/sessions";
  write_text_file(sessions / "talk-bad id.json", "{}");
  write_text_file(sessions / "talk-.json", "{}");
  write_text_file(sessions / "talk-newest.json", "{}");
  set_mtime(sessions / "talk-a.json", 1000);
  set_mtime(sessions / "talk-b.json", 1000);
  set_mtime(sessions / "talk-newest.json", 2000);
  EXPECT_FALSE(fs::exists(sessions / "talk-a.json.kestrane-tmp"));

  const auto listed = ai_files::list_sessions(dir, AiSessionKind::talk);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "newest");
  EXPECT_EQ(listed[1].id, "a");
  EXPECT_EQ(listed[2].id, "b");
  EXPECT_EQ(listed[1].updated_at, 1'000'000u);
  EXPECT_EQ(listed[1].path, (sessions / "talk-a.json").string());

  EXPECT_EQ(ai_files::read_session(dir, AiSessionKind::talk, "a"), "[1, 2]");
  ai_files::delete_session(dir, AiSessionKind::talk, "a");
  EXPECT_EQ(ai_files::read_session(dir, AiSessionKind::talk, "a"), std::nullopt);
}

TEST(AiFiles, RefusedArgumentsInTheirOrder) {
  test::TempDir project;
  const std::string dir = project.path().string();
  const std::string long_id(97, 'a');
  EXPECT_NO_THROW(ai_files::validate_session_id(std::string(96, 'a')));
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { ai_files::read_session(dir, AiSessionKind::talk, long_id); },
       "Invalid input: AI session id must be 1..=96 chars: " + long_id},
      {[&] { ai_files::read_session(dir, AiSessionKind::talk, "../x"); },
       "Invalid input: AI session id contains illegal characters: ../x"},
      {[&] { ai_files::read_session(" \t", AiSessionKind::talk, "a.b"); },
       "Invalid input: AI session id contains illegal characters: a.b"},
      {[&] { ai_files::read_session("\xE3\x80\x80 ", AiSessionKind::talk, "ok"); },
       "Invalid input: project_dir is required"},
      {[&] { ai_files::write_session(dir, AiSessionKind::talk, "a/b", "{oops"); },
       ""},  // checked below: the body comes first
      {[&] { ai_files::write_memory("", "x"); }, "Invalid input: project_dir is required"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string got = ai_message_of(cases[i].call);
    if (cases[i].message.empty()) {
      EXPECT_TRUE(got.starts_with("Invalid input: Invalid AI session JSON: ")) << got;
    } else {
      EXPECT_EQ(got, cases[i].message);
    }
  }
}

TEST(AiFiles, PromptAssetsAndMemory) {
  test::TempDir project;
  const std::string dir = project.path().string();
  const fs::path ai = project.path() / ".kestrane/ai";
  write_text_file(ai / "commands/a.md", "A");
  write_text_file(ai / "commands/sub/b.md", "B");
  write_text_file(ai / "commands/.hidden.md", "h");
  write_text_file(ai / "commands/.git/c.md", "c");
  write_text_file(ai / "commands/d.MD", "d");
  write_text_file(ai / "commands/bad.md", "\xFF");
  write_text_file(ai / "skills/e.txt", "e");
  auto assets = ai_files::list_prompt_assets(dir);
  ASSERT_EQ(assets.commands.size(), 2u);
  EXPECT_EQ(assets.commands[0].id, "commands/a.md");
  EXPECT_EQ(assets.commands[0].name, "a");
  EXPECT_EQ(assets.commands[0].content, "A");
  EXPECT_EQ(assets.commands[1].id, "commands/sub/b.md");
  EXPECT_TRUE(assets.skills.empty());
  EXPECT_FALSE(assets.memory.has_value());

  ai_files::write_memory(dir, "");
  assets = ai_files::list_prompt_assets(dir);
  ASSERT_TRUE(assets.memory.has_value());
  EXPECT_EQ(assets.memory->id, "memory.md");
  EXPECT_EQ(assets.memory->content, "");
}

// What one listing reads is bounded: a file over the bound is listed as too
// large without its text, the files past the listing's total are left out,
// and a memory note too large to show is never written over.
TEST(AiFiles, PromptFilesAreReadWithinBoundsAndALargeMemoryIsKept) {
  test::TempDir project;
  const std::string dir = project.path().string();
  const fs::path ai = project.path() / ".kestrane/ai";
  const std::string memory(ai_files::kPromptFileLimit + 1, 'm');
  write_text_file(ai / "memory.md", memory);
  write_text_file(ai / "commands/huge.md", std::string(ai_files::kPromptFileLimit + 1, 'h'));
  const std::size_t fitting = ai_files::kPromptsLimit / ai_files::kPromptFileLimit;
  for (std::size_t i = 0; i < fitting + 2; ++i) {
    write_text_file(ai / "skills" / ("s" + std::to_string(i) + ".md"), std::string(ai_files::kPromptFileLimit, 's'));
  }
  const auto assets = ai_files::list_prompt_assets(dir);
  ASSERT_TRUE(assets.memory.has_value());
  EXPECT_TRUE(assets.memory->too_large);
  EXPECT_EQ(assets.memory->content, "");
  ASSERT_EQ(assets.commands.size(), 1u);
  EXPECT_TRUE(assets.commands[0].too_large);
  EXPECT_EQ(assets.commands[0].content, "");
  EXPECT_EQ(assets.skills.size(), fitting);
  for (const auto& skill : assets.skills) EXPECT_FALSE(skill.too_large);

  EXPECT_EQ(ai_message_of([&] { ai_files::write_memory(dir, "a new memory"); }),
            "IO error: The memory note is larger than 1 MiB and is left as it is: " + dir + "/.kestrane/ai/memory.md");
  EXPECT_EQ(read_all(ai / "memory.md"), memory);
  EXPECT_EQ(ai_message_of([&] { ai_files::write_memory(dir, memory); }),
            "Invalid input: The memory is larger than 1 MiB");
  // Once the writer has made it smaller, it is shown and saved again.
  write_text_file(ai / "memory.md", "short");
  EXPECT_EQ(ai_files::list_prompt_assets(dir).memory->content, "short");
  ai_files::write_memory(dir, "a new memory");
  EXPECT_EQ(read_all(ai / "memory.md"), "a new memory");
}

// A memory note the panel cannot show as text (saved in another encoding)
// is listed as none, and a save from the panel does not replace it.
TEST(AiFiles, AMemoryNoteThatIsNoUtf8TextIsKept) {
  test::TempDir project;
  const std::string dir = project.path().string();
  const fs::path note = project.path() / ".kestrane/ai/memory.md";
  const std::string gbk = "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7";
  write_text_file(note, gbk);
  // Listed as a note that is no text, so the panel says so rather than "no memory".
  const std::optional<models::AiPromptAsset> listed = ai_files::list_prompt_assets(dir).memory;
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->not_text);
  EXPECT_EQ(listed->content, "");
  EXPECT_EQ(ai_message_of([&] { ai_files::write_memory(dir, "a new memory"); }),
            "IO error: The memory note is not UTF-8 text and is left as it is: " + dir + "/.kestrane/ai/memory.md");
  EXPECT_EQ(read_all(note), gbk);
  // Saved again as UTF-8 elsewhere, it is the panel's to replace.
  write_text_file(note, "\xe4\xbd\xa0\xe5\xa5\xbd");
  EXPECT_FALSE(ai_files::list_prompt_assets(dir).memory->not_text);
  ai_files::write_memory(dir, "a new memory");
  EXPECT_EQ(read_all(note), "a new memory");
}

// A save made from the text an edit began with writes nothing over a note
// saved since (by another window, or replaced outside), and answers that note.
TEST(AiFiles, AMemorySaveWritesNothingOverANoteSavedSinceItsEditBegan) {
  test::TempDir project;
  const std::string dir = project.path().string();
  const fs::path note = project.path() / ".kestrane/ai/memory.md";
  // None there yet: an edit begun from none writes it; one begun from a text
  // that is gone does not.
  EXPECT_EQ(ai_files::write_memory(dir, "other", std::string("Ann")), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(ai_files::write_memory(dir, "Ann", std::string("")), std::nullopt);
  EXPECT_EQ(read_all(note), "Ann");
  // Two windows began from "Ann"; the first saves, the second is told.
  EXPECT_EQ(ai_files::write_memory(dir, "Ann is left-handed.", std::string("Ann")), std::nullopt);
  EXPECT_EQ(ai_files::write_memory(dir, "Ann and Bo", std::string("Ann")),
            std::optional<std::string>("Ann is left-handed."));
  EXPECT_EQ(read_all(note), "Ann is left-handed.");
  // Saved again from what it was told, it is written.
  EXPECT_EQ(ai_files::write_memory(dir, "Ann and Bo", std::string("Ann is left-handed.")), std::nullopt);
  EXPECT_EQ(read_all(note), "Ann and Bo");
  // Emptied outside, and removed outside.
  write_text_file(note, "");
  EXPECT_EQ(ai_files::write_memory(dir, "x", std::string("Ann and Bo")), std::optional<std::string>(""));
  fs::remove(note);
  EXPECT_EQ(ai_files::write_memory(dir, "x", std::string("Ann and Bo")), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(note));
  // Without a text to begin from, it replaces what is there.
  EXPECT_EQ(ai_files::write_memory(dir, "y"), std::nullopt);
  EXPECT_EQ(read_all(note), "y");
}

// How the project's owner refuses a path that leads out of the project.
bool refused_as_outside(const std::string& message) {
  return message.starts_with("Path not allowed: ") && message.find("outside the project") != std::string::npos;
}

TEST(AiFiles, LinksNeverLeadOutOfTheProject) {
  test::TempDir project;
  test::TempDir outside;
  const std::string dir = project.path().string();
  // A prompt file and a folder linked from outside, and a link cycle.
  write_text_file(outside.path() / "secret.md", "secret");
  write_text_file(outside.path() / "more/x.md", "x");
  write_text_file(project.path() / ".kestrane/ai/commands/ok.md", "ok");
  fs::create_symlink(outside.path() / "secret.md", project.path() / ".kestrane/ai/commands/leak.md");
  fs::create_symlink(outside.path() / "more", project.path() / ".kestrane/ai/commands/more");
  fs::create_symlink(project.path() / ".kestrane/ai/commands", project.path() / ".kestrane/ai/commands/loop");
  const auto assets = ai_files::list_prompt_assets(dir);
  ASSERT_EQ(assets.commands.size(), 1u);
  EXPECT_EQ(assets.commands[0].id, "commands/ok.md");

  // A sessions folder that is a link out of the project: nothing there is
  // listed, read, written or removed.
  test::TempDir other;
  const std::string other_dir = other.path().string();
  fs::create_directories(other.path() / ".kestrane/ai");
  fs::create_symlink(outside.path(), other.path() / ".kestrane/ai/sessions");
  write_text_file(outside.path() / "talk-kept.json", "{\"kept\":1}");
  struct Case {
    std::string what;
    std::function<void()> call;
  };
  const std::vector<Case> through_linked_folder = {
      {"list", [&] { ai_files::list_sessions(other_dir, AiSessionKind::talk); }},
      {"read", [&] { ai_files::read_session(other_dir, AiSessionKind::talk, "kept"); }},
      {"write", [&] { ai_files::write_session(other_dir, AiSessionKind::talk, "n", "{}"); }},
      {"delete", [&] { ai_files::delete_session(other_dir, AiSessionKind::talk, "kept"); }},
  };
  for (const Case& c : through_linked_folder) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(refused_as_outside(ai_message_of(c.call))) << ai_message_of(c.call);
  }
  EXPECT_FALSE(fs::exists(outside.path() / "talk-n.json"));
  EXPECT_EQ(read_all(outside.path() / "talk-kept.json"), "{\"kept\":1}");
  // The memory note through a linked AI folder.
  test::TempDir third;
  fs::create_directories(third.path() / ".kestrane");
  fs::create_symlink(outside.path(), third.path() / ".kestrane/ai");
  EXPECT_TRUE(refused_as_outside(ai_message_of([&] { ai_files::write_memory(third.path().string(), "m"); })));
  EXPECT_FALSE(fs::exists(outside.path() / "memory.md"));
  EXPECT_TRUE(ai_files::list_prompt_assets(third.path().string()).commands.empty());
  // A project folder of the program's own that is a link out: no folder is
  // made at its far end either.
  test::TempDir fourth;
  test::TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), fourth.path() / ".kestrane");
  EXPECT_TRUE(refused_as_outside(
      ai_message_of([&] { ai_files::write_session(fourth.path().string(), AiSessionKind::agent, "n", "{}"); })));
  EXPECT_TRUE(refused_as_outside(ai_message_of([&] { ai_files::write_memory(fourth.path().string(), "m"); })));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A session file or the memory note that is a link out of the project, a
// named pipe or a device is neither read nor written through, never hangs,
// and is not listed; what lies outside stays as it was.
TEST(AiFiles, SessionAndMemoryFilesThatAreLinksOutPipesOrDevicesAreRefused) {
  test::TempDir project;
  test::TempDir outside;
  const std::string dir = project.path().string();
  const fs::path sessions = project.path() / ".kestrane/ai/sessions";
  fs::create_directories(sessions);
  write_text_file(outside.path() / "s.json", "{\"private\":1}");
  write_text_file(outside.path() / "memory.md", "outside memory");
  fs::create_symlink(outside.path() / "s.json", sessions / "talk-out.json");
  fs::create_symlink("/dev/zero", sessions / "talk-zero.json");
  ASSERT_EQ(::mkfifo((sessions / "talk-pipe.json").c_str(), 0644), 0);
  fs::create_symlink(outside.path() / "memory.md", project.path() / ".kestrane/ai/memory.md");
  // A device node in the project itself, where this system lets one be made.
  const bool device = ::mknod((sessions / "talk-device.json").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
  ai_files::write_session(dir, AiSessionKind::talk, "kept", "{}");

  struct Case {
    std::string what;
    std::function<void()> call;
    std::function<bool(const std::string&)> expected;
  };
  const auto io_refusal = [](const std::string& message) { return message.starts_with("IO error: "); };
  std::vector<Case> cases = {
      {"read a link out", [&] { ai_files::read_session(dir, AiSessionKind::talk, "out"); }, refused_as_outside},
      {"write a link out", [&] { ai_files::write_session(dir, AiSessionKind::talk, "out", "{}"); }, refused_as_outside},
      {"read a link to /dev/zero", [&] { ai_files::read_session(dir, AiSessionKind::talk, "zero"); },
       refused_as_outside},
      {"write a link to /dev/zero", [&] { ai_files::write_session(dir, AiSessionKind::talk, "zero", "{}"); },
       refused_as_outside},
      {"read a pipe", [&] { ai_files::read_session(dir, AiSessionKind::talk, "pipe"); }, io_refusal},
      {"write a pipe", [&] { ai_files::write_session(dir, AiSessionKind::talk, "pipe", "{}"); }, io_refusal},
      {"write a memory note that is a link out", [&] { ai_files::write_memory(dir, "m"); }, refused_as_outside},
  };
  if (device) {
    cases.push_back({"read a device", [&] { ai_files::read_session(dir, AiSessionKind::talk, "device"); }, io_refusal});
    cases.push_back(
        {"write a device", [&] { ai_files::write_session(dir, AiSessionKind::talk, "device", "{}"); }, io_refusal});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = ai_message_of(c.call);
    EXPECT_TRUE(c.expected(message)) << message;
  }
  EXPECT_EQ(read_all(outside.path() / "s.json"), "{\"private\":1}");
  EXPECT_EQ(read_all(outside.path() / "memory.md"), "outside memory");
  EXPECT_TRUE(fs::is_symlink(sessions / "talk-out.json"));
  EXPECT_TRUE(fs::is_symlink(sessions / "talk-zero.json"));
  EXPECT_TRUE(fs::is_fifo(sessions / "talk-pipe.json"));
  EXPECT_TRUE(fs::is_symlink(project.path() / ".kestrane/ai/memory.md"));
  // Only the real session is listed, and the memory note out of the project is none.
  const auto listed = ai_files::list_sessions(dir, AiSessionKind::talk);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "kept");
  EXPECT_FALSE(ai_files::list_prompt_assets(dir).memory.has_value());
  // Deleting a link removes the link alone.
  ai_files::delete_session(dir, AiSessionKind::talk, "out");
  EXPECT_FALSE(fs::exists(fs::symlink_status(sessions / "talk-out.json")));
  EXPECT_EQ(read_all(outside.path() / "s.json"), "{\"private\":1}");
}

// A session or memory note that is a link to a file inside the project is
// written through (the link stays a link); a project folder that is not there
// yet is made; a folder in a session's place is not removed; a sessions
// "folder" that is a file cannot be listed.
TEST(AiFiles, LinksInsideTheProjectAreWrittenThroughAndFoldersMade) {
  test::TempDir root;
  const fs::path project = root.path() / "new/book";
  const std::string dir = project.string();
  ai_files::write_session(dir, AiSessionKind::talk, "first", "{\"n\":1}");
  EXPECT_EQ(ai_files::read_session(dir, AiSessionKind::talk, "first"), "{\"n\":1}");

  const fs::path sessions = project / ".kestrane/ai/sessions";
  write_text_file(project / "notes/shared.json", "{}");
  fs::create_symlink("../../../notes/shared.json", sessions / "talk-alias.json");
  ai_files::write_session(dir, AiSessionKind::talk, "alias", "[1]");
  EXPECT_TRUE(fs::is_symlink(sessions / "talk-alias.json"));
  EXPECT_EQ(read_all(project / "notes/shared.json"), "[1]");
  EXPECT_EQ(ai_files::read_session(dir, AiSessionKind::talk, "alias"), "[1]");
  write_text_file(project / "notes/memory.md", "old");
  fs::create_symlink("../../notes/memory.md", project / ".kestrane/ai/memory.md");
  ai_files::write_memory(dir, "new memory");
  EXPECT_EQ(read_all(project / "notes/memory.md"), "new memory");
  EXPECT_EQ(ai_files::list_prompt_assets(dir).memory->content, "new memory");

  fs::create_directories(sessions / "talk-folder.json/inside");
  EXPECT_TRUE(
      ai_message_of([&] { ai_files::delete_session(dir, AiSessionKind::talk, "folder"); }).starts_with("IO error: "));
  EXPECT_TRUE(fs::is_directory(sessions / "talk-folder.json/inside"));
  EXPECT_TRUE(
      ai_message_of([&] { ai_files::read_session(dir, AiSessionKind::talk, "folder"); }).starts_with("IO error: "));

  test::TempDir flat;
  write_text_file(flat.path() / ".kestrane/ai/sessions", "not a folder");
  EXPECT_TRUE(ai_message_of([&] {
                ai_files::list_sessions(flat.path().string(), AiSessionKind::talk);
              }).starts_with("IO error: "));
}

// A session or the memory note written on a full disk fails in words and
// leaves the file as it was and no temporary file behind (a file-size limit
// stands in for the full disk, in a child so that it stays there).
TEST(AiFiles, AWriteOnAFullDiskLeavesNoTemporaryFile) {
  test::TempDir project;
  const std::string dir = project.path().string();
  ai_files::write_session(dir, AiSessionKind::agent, "big", "{\"old\":true}");
  ai_files::write_memory(dir, "old memory");
  const fs::path ai = project.path() / ".kestrane/ai";
  const std::string body = "[\"" + std::string(256 * 1024, 'x') + "\"]";
  const int result = test::in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string session_error =
        ai_message_of([&] { ai_files::write_session(dir, AiSessionKind::agent, "big", body); });
    const std::string memory_error = ai_message_of([&] { ai_files::write_memory(dir, body); });
    return session_error == "The disk is full: agent-big.json was not saved. Free some space and save again." &&
           memory_error == "The disk is full: memory.md was not saved. Free some space and save again.";
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_all(ai / "sessions/agent-big.json"), "{\"old\":true}");
  EXPECT_EQ(read_all(ai / "memory.md"), "old memory");
  EXPECT_FALSE(fs::exists(ai / "sessions/agent-big.json.kestrane-tmp"));
  EXPECT_FALSE(fs::exists(ai / "memory.md.kestrane-tmp"));
}

}  // namespace
}  // namespace kestrane
