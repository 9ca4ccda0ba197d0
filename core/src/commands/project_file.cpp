#include "commands/project_file.hpp"

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "lib/wire/toml_record.hpp"
#include "models/project_toml.hpp"
#include "services/atomic_write.hpp"
#include "services/stored_file.hpp"
#include "services/stored_record.hpp"
#include "util/utf8.hpp"

namespace kestrane::project {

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
  return as_app_errors([&] { return models::parse_project_toml(stored.text); });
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
  as_app_errors([&] { stored_file::create_folders(folder, 0777); });
  std::string text;
  try {
    text = models::write_project_toml(config);
  } catch (const wire::Error& error) {
    throw AppError::other(std::string("Failed to serialize project config: ") + error.what());
  }
  as_app_errors([&] { atomic_write_file(folder / "project.toml", text); });
}

bool update_project_config(const std::string& dir_path, const std::function<void(models::ProjectConfig&)>& change) {
  const std::filesystem::path path = project_toml_path(dir_path);
  const auto load = [&]() -> stored_file::Loaded<std::optional<models::ProjectConfig>> {
    try {
      return {read_project_file(dir_path), std::nullopt};
    } catch (const AppError& error) {
      // A file that is there but cannot be read is the writer's: say so, and
      // leave it as it is.
      throw AppError::other("The project's configuration " + utf8::lossy(path.string()) +
                            " could not be read, so nothing was saved: " + error.message());
    }
  };
  const std::optional<models::ProjectConfig> changed = stored_file::update(
      path, load,
      [&](std::optional<models::ProjectConfig>& config) {
        if (config) change(*config);
        return config.has_value();
      },
      [&](const std::optional<models::ProjectConfig>& config) { save_project_config(dir_path, *config); });
  return changed.has_value();
}

}  // namespace kestrane::project
