#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes. The path is canonical, so it compares equal to what
// realpath() gives for anything inside it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kestrane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to a file at `relative` inside the folder, creating the
  // folders on the way; returns the file's full path. Throws on failure.
  std::filesystem::path write_file(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Writes an executable shell script `name` into `dir` that runs `body`;
// returns its full path.
std::string write_script(const TempDir& dir, std::string_view name, std::string_view body);

}  // namespace kestrane::test
