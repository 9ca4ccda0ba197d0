// The project's AI files: saved conversations, prompt files and the memory
// note, on real folders, links leading out of the project among them.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "lib/dispatch/app_error.hpp"
#include "services/ai_files.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using ai_files::AiSessionKind;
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

  // A session file linked to a file outside is neither read nor written through.
  fs::create_directories(project.path() / ".kestrane/ai/sessions");
  write_text_file(outside.path() / "s.json", "{\"private\":1}");
  fs::create_symlink(outside.path() / "s.json", project.path() / ".kestrane/ai/sessions/talk-s.json");
  EXPECT_TRUE(
      ai_message_of([&] { ai_files::read_session(dir, AiSessionKind::talk, "s"); }).starts_with("Path not allowed"));

  // A sessions folder that is a link out of the project.
  test::TempDir other;
  fs::create_directories(other.path() / ".kestrane/ai");
  fs::create_symlink(outside.path(), other.path() / ".kestrane/ai/sessions");
  EXPECT_TRUE(ai_message_of([&] {
                ai_files::write_session(other.path().string(), AiSessionKind::talk, "n", "{}");
              }).starts_with("Path not allowed"));
  EXPECT_FALSE(fs::exists(outside.path() / "talk-n.json"));
  // The memory note through a linked AI folder.
  test::TempDir third;
  fs::create_directories(third.path() / ".kestrane");
  fs::create_symlink(outside.path(), third.path() / ".kestrane/ai");
  EXPECT_TRUE(
      ai_message_of([&] { ai_files::write_memory(third.path().string(), "m"); }).starts_with("Path not allowed"));
  EXPECT_FALSE(fs::exists(outside.path() / "memory.md"));
  EXPECT_TRUE(ai_files::list_prompt_assets(third.path().string()).commands.empty());
  // A project folder of the program's own that is a link out: no folder is
  // made at its far end either.
  test::TempDir fourth;
  test::TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), fourth.path() / ".kestrane");
  EXPECT_TRUE(ai_message_of([&] {
                ai_files::write_session(fourth.path().string(), AiSessionKind::agent, "n", "{}");
              }).starts_with("Path not allowed"));
  EXPECT_TRUE(
      ai_message_of([&] { ai_files::write_memory(fourth.path().string(), "m"); }).starts_with("Path not allowed"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace kestrane
