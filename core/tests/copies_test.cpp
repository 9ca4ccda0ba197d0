#include "services/files/copies.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(Copies, NamesOfKeptVersionsAreCopies) {
  const std::pair<const char*, bool> cases[] = {
      // "Keep Mine"'s outside version, with and without an extension, in any script.
      {"第一章 (outside 2026-12-13 22-47-48).md", true},
      {"notes (outside 2026-01-02 03-04-05)", true},
      {"a (outside 2026-12-13 22-47-48) (outside 2026-12-14 08-00-00).md", true},
      // Sync's copies of the server's version, numbered when a second one falls in the same second.
      {"第一章.conflict-20261213T224748.md", true},
      {"board.conflict-20261213T224748-2.kanban", true},
      // Chapters that only look alike.
      {"第一章.md", false},
      {"The outside (2026).md", false},
      {"a (outside 2026-12-13).md", false},
      {" (outside 2026-12-13 22-47-48).md", false},
      {"a.conflict-2026.md", false},
      {"a.conflict-20261213T224748.md.bak", false},
      {"a copy.md", false},
      {".conflict-20261213T224748.md", false},
  };
  for (const auto& [name, copy] : cases) EXPECT_EQ(copies::is_copy_name(name), copy) << name;
}

}  // namespace
}  // namespace kestrane
