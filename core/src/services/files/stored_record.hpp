#pragma once

// The one load-change-save cycle of a file the program keeps whole (the
// global settings, the recent projects, a project's configuration, its
// writing statistics): the
// file's own lock held across the whole cycle, so that two changes never
// interleave and none is lost; a finding about a file that did not load
// recorded once that lock is released; and a file that did not load and could
// not be copied aside never overwritten.
//
//   stored_file::update(path, [&] { return load(path); },
//                       [&](Settings& s) { s.view = view; return true; },
//                       [&](const Settings& s) { save(path, s); });

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_file_notices.hpp"

namespace kestrane::stored_file {

/// The lock of the stored file at `path`, held for one whole cycle.
std::mutex& lock_of(const std::filesystem::path& path);

/// What loading a stored file gave: its value, and, when something at the
/// path did not load, what became of it.
template <class T>
struct Loaded {
  T value{};
  std::optional<Unloadable> unloadable;
};

/// A JSON record of the program's own: what the file at `path` holds, or
/// `fallback` when nothing is there or it does not load; a file that does not
/// load is kept aside (keep_unloadable, named `file`). Call under the file's
/// lock, so that the copy is made once.
template <class T>
Loaded<T> load_json(std::string_view file, const std::filesystem::path& path, T fallback) {
  const StoredText stored = read_text(path);
  if (stored.state == StoredText::State::missing) return {std::move(fallback), std::nullopt};
  std::string reason;
  if (stored.state == StoredText::State::text) {
    try {
      return {wire::from_text<T>(stored.text), std::nullopt};
    } catch (const wire::Error& error) {
      reason = error.what();
    }
  } else {
    reason = unreadable_reason(stored);
  }
  return {std::move(fallback), keep_unloadable(file, path, std::move(reason))};
}

/// `load()` (a Loaded) under the lock of `path`; its finding is recorded
/// after the lock is released.
template <class Load>
auto read(const std::filesystem::path& path, Load&& load) {
  RecordOnExit finding;
  std::lock_guard cycle(lock_of(path));
  auto loaded = load();
  if (loaded.unloadable) finding.set(loaded.unloadable->notice);
  return std::move(loaded.value);
}

/// Loads, changes and saves under the lock of `path`: `change(value)` says
/// whether there is anything to save, and `save(value)` writes it. A file
/// that did not load and could not be copied aside is left as it is
/// (AppError with the copy's error); an exception from `change` or `save`
/// leaves the file as it was. Returns the value as changed.
template <class Load, class Change, class Save>
auto update(const std::filesystem::path& path, Load&& load, Change&& change, Save&& save) {
  RecordOnExit finding;
  std::lock_guard cycle(lock_of(path));
  auto loaded = load();
  if (loaded.unloadable) finding.set(loaded.unloadable->notice);
  if (change(loaded.value)) {
    // What the writer had is never overwritten without a copy.
    if (loaded.unloadable && loaded.unloadable->copy_error != 0) {
      throw AppError::io_errno(loaded.unloadable->copy_error);
    }
    save(std::as_const(loaded.value));
  }
  return std::move(loaded.value);
}

}  // namespace kestrane::stored_file
