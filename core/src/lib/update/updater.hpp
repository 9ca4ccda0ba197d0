#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/update/manifest.hpp"

namespace kestrane::update {

/// Where updates come from and what they must prove.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string public_key;              // base64 of the minisign public-key file
  std::string current_version;
  std::string user_agent;
  std::string ca_file;  // extra trust for a test server; empty: the system's authorities
};

/// The events of one download and install, in order: "Started" (the
/// announced length, 0 when none), "Progress" (each chunk), "Finished" (the
/// download is complete; checking and installing begin).
struct InstallProgress {
  std::function<void(std::uint64_t content_length)> started;
  std::function<void(std::uint64_t chunk)> progress;
  std::function<void()> finished;
};

struct UpdateFailure {
  std::string message;
};

/// The newest release when it is newer than the running version; nothing when
/// the running version is the newest (or newer).
std::variant<std::optional<ReleaseManifest>, UpdateFailure> check_for_update(const UpdaterSettings& settings,
                                                                             long timeout_ms);

/// Downloads `release`, proves it against the configured key and puts it in
/// place of `program_path`. Refuses anything not newer than the running
/// version, unsigned, signed with another key, wrongly signed or cut short;
/// the program file is then untouched.
std::optional<UpdateFailure> download_and_install(const UpdaterSettings& settings, const ReleaseManifest& release,
                                                  const std::string& program_path, const InstallProgress& progress);

}  // namespace kestrane::update
