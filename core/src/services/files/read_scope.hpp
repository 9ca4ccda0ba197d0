#pragma once

// The places the writer has put before the program: the project folder open
// in each window, and the files chosen in an open dialog or dropped on a
// window from the desktop. A read made for a document's content (a picture on
// its way to a server) is held to these, so that a document cannot name a
// private file elsewhere and have it sent out.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrane::read_scope {

class ReadScope {
 public:
  /// How many chosen files are remembered; the oldest go first.
  static constexpr std::size_t kChosenLimit = 512;

  ReadScope() = default;
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

  /// `folder` is the project open in `window` from now on, in place of any
  /// earlier one. Kept resolved (links followed); a folder that cannot be
  /// resolved leaves the window without one.
  void open_project(const std::string& window, const std::string& folder);
  /// `window` shows no project any more.
  void close_project(const std::string& window);

  /// The project folders open in any window, resolved.
  std::vector<std::string> projects() const;
  /// The project folder open in `window`, resolved; empty when it has none.
  std::string project_of(const std::string& window) const;

  /// Files the writer chose, kept resolved; names that lead to no regular
  /// file are left out.
  void add_chosen(const std::vector<std::string>& paths);

  /// Whether the file at `real`, a resolved path (see resolved()), may be
  /// read: it is a chosen file, or lies below the project folder of one of
  /// the open `windows`.
  bool allows(const std::string& real, const std::vector<std::string>& windows) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> projects_;  // window label → resolved folder
  std::deque<std::string> chosen_;               // resolved, oldest first
};

/// The resolved form of `path` (absolute, links and ".." followed), or an
/// empty text when it names nothing that exists.
std::string resolved(const std::string& path);

}  // namespace kestrane::read_scope
