#include "commands/settings_file.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/atomic_write.hpp"
#include "services/stored_file.hpp"
#include "services/stored_file_notices.hpp"

namespace kestrane::settings {
namespace {

constexpr mode_t private_file = 0600;
constexpr mode_t private_folder = 0700;

// Held across the file work of one cycle on purpose: the cycle is the unit
// that must not interleave, and the file is small.
std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

struct Loaded {
  models::GlobalSettings settings;
  // Something is at the path but did not load: what became of it.
  std::optional<stored_file::Unloadable> unloadable;
};

// Under the settings lock: the copy of a file that did not load is made once.
Loaded load(const std::filesystem::path& path) {
  const stored_file::StoredText stored = stored_file::read_text(path);
  if (stored.state == stored_file::StoredText::State::missing) return {default_global_settings(), std::nullopt};
  std::string reason;
  if (stored.state == stored_file::StoredText::State::text) {
    try {
      return {wire::from_text<models::GlobalSettings>(stored.text), std::nullopt};
    } catch (const wire::Error& error) {
      reason = error.what();
    }
  } else {
    reason = stored_file::unreadable_reason(stored);
  }
  return {default_global_settings(), stored_file::keep_unloadable("settings", path, std::move(reason))};
}

}  // namespace

std::filesystem::path global_settings_path(const std::filesystem::path& data_root) {
  return data_root / "settings.json";
}

models::GlobalSettings default_global_settings() { return {}; }

models::GlobalSettings load_global_settings(const std::filesystem::path& data_root) {
  stored_file::RecordOnExit finding;
  std::lock_guard cycle(settings_lock());
  Loaded loaded = load(global_settings_path(data_root));
  if (loaded.unloadable) finding.set(std::move(loaded.unloadable->notice));
  return std::move(loaded.settings);
}

void save_global_settings(const std::filesystem::path& data_root, const models::GlobalSettings& settings) {
  std::string text;
  try {
    text = wire::write_pretty(wire::encode(settings));
  } catch (const wire::Error& error) {
    throw AppError::other(std::string("Failed to serialize global settings: ") + error.what());
  }
  try {
    stored_file::create_folders(data_root, private_folder);
    atomic_write_file(global_settings_path(data_root), text, private_file);
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  }
}

void update_global_settings(const std::filesystem::path& data_root,
                            const std::function<void(models::GlobalSettings&)>& change) {
  stored_file::RecordOnExit finding;
  std::lock_guard cycle(settings_lock());
  Loaded loaded = load(global_settings_path(data_root));
  if (loaded.unloadable) finding.set(loaded.unloadable->notice);
  change(loaded.settings);
  // What the writer had is never overwritten without a copy.
  if (loaded.unloadable && loaded.unloadable->copy_error != 0) throw AppError::io_errno(loaded.unloadable->copy_error);
  save_global_settings(data_root, loaded.settings);
}

}  // namespace kestrane::settings
