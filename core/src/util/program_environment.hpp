#pragma once

// Variables the program changes in its own environment for itself and the
// processes it starts as part of itself (the web engine's, which inherit it),
// and the writer's own values of them, which other programs it starts for
// the writer (Pandoc, the agent, a browser, a restart) get back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::program_environment {

/// A variable the program changed, with the writer's value (nothing: unset).
struct Change {
  std::string name;
  std::optional<std::string> writer_value;
};

/// Sets `name` to `value` in this process's environment (unsets it for
/// nothing), keeping the writer's value of it. Only while no other thread
/// exists: the environment is not safe to change beside a reader.
void set(const std::string& name, const std::optional<std::string>& value);

/// The variables changed so far, in the order of their first change.
const std::vector<Change>& changes();

/// The environment of another program started for the writer: this
/// process's, with the writer's values back, as the null-terminated list of
/// "NAME=value" entries that a spawn takes.
class ForOtherPrograms {
 public:
  ForOtherPrograms();
  ForOtherPrograms(const ForOtherPrograms&) = delete;
  ForOtherPrograms& operator=(const ForOtherPrograms&) = delete;
  char** data() { return pointers_.data(); }
  /// Gives the other program `entry` ("NAME=value") in place of any value of
  /// that name.
  void put(const std::string& entry);
  /// Gives the other program no variable whose name begins with `start`.
  void withhold(std::string_view start);

 private:
  void point();
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace kestrane::program_environment
