/*
 * Records each variable set() changes in this process's environment, with its value before the
 * first change. ForOtherPrograms builds a spawn's environment from this: the current environ with
 * each recorded name restored to that earlier value, or dropped when it had none. The record is a
 * heap list that is never freed, so it outlives static destruction.
 */
#include "util/program_environment.hpp"

#include <unistd.h>  // environ

#include <cstdlib>
#include <string_view>

namespace kestrane::program_environment {
namespace {

// Filled before any other thread exists; read-only afterwards.
std::vector<Change>& recorded() {
  static auto* const list = new std::vector<Change>();  // never destroyed: workers may outlive main
  return *list;
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// `environment` with the writer's values of `changes` back in place of the
// program's.
std::vector<std::string> with_writer_values(const char* const* environment, const std::vector<Change>& changes) {
  std::vector<std::string> entries;
  // A null environment gives an empty starting list instead of being read.
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    // Every entry of a recorded name is dropped, duplicates included; the writer's value is
    // appended once afterwards.
    for (const Change& change : changes) replaced = replaced || name_of(text) == change.name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const Change& change : changes) {
    // A variable the writer did not have stays absent.
    if (change.writer_value) entries.push_back(change.name + "=" + *change.writer_value);
  }
  return entries;
}

}  // namespace

void set(const std::string& name, const std::optional<std::string>& value) {
  bool known = false;
  // Only the first set() of a name records the writer's value; a later one would capture the
  // program's own value instead.
  for (const Change& change : recorded()) known = known || change.name == name;
  if (!known) {
    const char* writer = std::getenv(name.c_str());
    recorded().push_back(Change{name, writer ? std::optional<std::string>(writer) : std::nullopt});
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

const std::vector<Change>& changes() { return recorded(); }

ForOtherPrograms::ForOtherPrograms() : entries_(with_writer_values(environ, recorded())) {
  // pointers_ point into the strings of entries_, so point() rebuilds them after each change to
  // entries_.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

void ForOtherPrograms::put(const std::string& entry) {
  // Replaces by name: putting "PATH=/x" removes every PATH entry before appending.
  std::erase_if(entries_, [&](const std::string& kept) { return name_of(kept) == name_of(entry); });
  entries_.push_back(entry);
  point();
}

void ForOtherPrograms::withhold(std::string_view start) {
  // An empty start matches every name, withholding all of them.
  std::erase_if(entries_, [&](const std::string& kept) { return name_of(kept).starts_with(start); });
  point();
}

void ForOtherPrograms::point() {
  pointers_.clear();
  for (std::string& kept : entries_) pointers_.push_back(kept.data());
  pointers_.push_back(nullptr);
}

}  // namespace kestrane::program_environment
