#include "commands/project_file.hpp"

#include <mutex>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/toml_record.hpp"
#include "models/project_toml.hpp"
#include "services/atomic_write.hpp"
#include "services/stored_file.hpp"
#include "util/utf8.hpp"

namespace kestrane::project {
namespace {

// Held across one load-change-save cycle of a project file (small files, and
// the cycle is what must not interleave).
std::mutex& project_file_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::filesystem::path project_toml_path(const std::string& dir_path) {
  return std::filesystem::path(dir_path) / ".kestrane" / "project.toml";
}

std::optional<models::ProjectConfig> read_project_file(const std::string& dir_path) {
  const stored_file::StoredText stored = stored_file::read_text(project_toml_path(dir_path));
  if (stored.state == stored_file::StoredText::State::missing) return std::nullopt;
  if (stored.state == stored_file::StoredText::State::unreadable) {
    if (!stored.error.empty()) throw AppError::io_text(stored.error);
    throw AppError::io_text("stream did not contain valid UTF-8");
  }
  try {
    return models::parse_project_toml(stored.text);
  } catch (const wire::TomlError& error) {
    throw AppError::toml_parse(error.what());
  }
}

std::optional<models::ProjectConfig> load_project_config(const std::string& dir_path) {
  try {
    return read_project_file(dir_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

void save_project_config(const std::string& dir_path, const models::ProjectConfig& config) {
  const std::filesystem::path folder = std::filesystem::path(dir_path) / ".kestrane";
  try {
    stored_file::create_folders(folder, 0777);
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  }
  std::string text;
  try {
    text = models::write_project_toml(config);
  } catch (const wire::Error& error) {
    throw AppError::other(std::string("Failed to serialize project config: ") + error.what());
  }
  try {
    atomic_write_file(folder / "project.toml", text);
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  }
}

bool update_project_config(const std::string& dir_path, const std::function<void(models::ProjectConfig&)>& change) {
  std::lock_guard cycle(project_file_lock());
  std::optional<models::ProjectConfig> config;
  try {
    config = read_project_file(dir_path);
  } catch (const AppError& error) {
    // A file that is there but cannot be read is the writer's: say so, and
    // leave it as it is.
    throw AppError::other("The project's configuration " + utf8::lossy(project_toml_path(dir_path).string()) +
                          " could not be read, so nothing was saved: " + error.message());
  }
  if (!config) return false;
  change(*config);
  save_project_config(dir_path, *config);
  return true;
}

}  // namespace kestrane::project
