/*
 * Reads and writes the global settings record kept in settings.json under the data root. Loading
 * goes through stored_file with the defaults as the fallback. Saving encodes the record to pretty
 * JSON, creates the folder and writes with owner-only modes. Updating runs load, change and save
 * inside stored_file::update.
 */
#include "commands/settings_file.hpp"

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_record.hpp"

namespace kestrane::settings {
namespace {

// Owner read and write only for the file; 0700 lets only the owner list and enter the folder.
constexpr mode_t private_file = 0600;
constexpr mode_t private_folder = 0700;

stored_file::Loaded<models::GlobalSettings> load(const std::filesystem::path& path) {
  return stored_file::load_json("settings", path, default_global_settings());
}

}  // namespace

std::filesystem::path global_settings_path(const std::filesystem::path& data_root) {
  return data_root / "settings.json";
}

// A value-initialized record, so every field takes its in-class default.
models::GlobalSettings default_global_settings() { return {}; }

models::GlobalSettings load_global_settings(const std::filesystem::path& data_root) {
  const std::filesystem::path path = global_settings_path(data_root);
  return stored_file::read(path, [&] { return load(path); });
}

void save_global_settings(const std::filesystem::path& data_root, const models::GlobalSettings& settings) {
  std::string text;
  // Encoding happens before any folder or file is touched, so a serialization error leaves the
  // disk unchanged.
  try {
    text = wire::write_pretty(wire::encode(settings));
  } catch (const wire::Error& error) {
    throw AppError::other(std::string("Failed to serialize global settings: ") + error.what());
  }
  // Both the folder creation and the write run inside as_app_errors, so their failures reach the
  // caller as AppError.
  as_app_errors([&] {
    stored_file::create_folders(data_root, private_folder);
    stored_file::write(global_settings_path(data_root), text, private_file);
  });
}

void update_global_settings(const std::filesystem::path& data_root,
                            const std::function<void(models::GlobalSettings&)>& change) {
  const std::filesystem::path path = global_settings_path(data_root);
  stored_file::update(
      path, [&] { return load(path); },
      [&](models::GlobalSettings& settings) {
        change(settings);
        return true;
      },
      [&](const models::GlobalSettings& settings) { save_global_settings(data_root, settings); });
}

}  // namespace kestrane::settings
