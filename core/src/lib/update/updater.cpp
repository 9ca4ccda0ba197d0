/*
 * Asks a list of manifest addresses for a release newer than the running version, then downloads,
 * verifies and installs a chosen one. Both entry points go through not_newer, so an install
 * refuses an old release whoever supplied it. The version, the key and whether the program file
 * can be replaced are all checked before any download, and the signature is checked before the
 * file is replaced.
 */
#include "lib/update/updater.hpp"

#include "lib/update/https_get.hpp"
#include "lib/update/minisign.hpp"
#include "lib/update/program_file.hpp"

namespace kestrane::update {
namespace {

// Byte caps passed as max_bytes: 1 MiB for a manifest, 512 MiB for the program.
constexpr std::uint64_t kManifestLimit = 1024 * 1024;
constexpr std::uint64_t kProgramLimit = 512ull * 1024 * 1024;

// A failure when the offered version is not strictly newer than the running one, or when the
// running version does not parse; nothing otherwise.
std::optional<UpdateFailure> not_newer(const UpdaterSettings& settings, const Semver& offered,
                                       const std::string& text) {
  const auto running = parse_semver(settings.current_version);
  if (!running) return UpdateFailure{"The running version \"" + settings.current_version + "\" cannot be compared"};
  if (compare(offered, *running) <= 0) {
    return UpdateFailure{"Version " + text + " is not newer than the running version " + settings.current_version};
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::optional<ReleaseManifest>, UpdateFailure> check_for_update(const UpdaterSettings& settings,
                                                                             long timeout_ms) {
  if (settings.endpoints.empty()) return UpdateFailure{"No update address is configured"};
  std::string last_error;
  // The first address whose manifest fetches and parses decides the answer; only failures move on
  // to the next, and only the last failure's message is kept.
  for (const auto& endpoint : settings.endpoints) {
    FetchLimits limits;
    limits.max_bytes = kManifestLimit;
    limits.timeout_ms = timeout_ms;
    // The connect timeout is the overall one capped at 15 s: 5000 stays 5000, 30000 gives 15000,
    // and 0 or less gives 15000.
    limits.connect_timeout_ms = timeout_ms > 0 ? std::min(timeout_ms, 15'000L) : 15'000L;
    auto fetched = https_get(endpoint, limits, settings.ca_file, settings.user_agent);
    if (auto* failure = std::get_if<FetchFailure>(&fetched)) {
      last_error = failure->message;
      continue;
    }
    auto parsed = parse_manifest(std::get<std::string>(fetched), platform_key());
    if (auto* error = std::get_if<std::string>(&parsed)) {
      last_error = *error;
      continue;
    }
    auto& release = std::get<ReleaseManifest>(parsed);
    // Any refusal from not_newer reads here as no update, and its message is dropped.
    if (not_newer(settings, release.semver, release.version)) return std::optional<ReleaseManifest>();
    return std::optional<ReleaseManifest>(std::move(release));
  }
  return UpdateFailure{last_error};
}

std::optional<UpdateFailure> download_and_install(const UpdaterSettings& settings, const ReleaseManifest& release,
                                                  const std::string& program_path, const InstallProgress& progress) {
  if (auto refused = not_newer(settings, release.semver, release.version)) return refused;
  const auto key = parse_public_key(settings.public_key);
  if (!key) return UpdateFailure{"The configured update key is not a minisign public key"};
  if (auto stuck = program_file_replaceable(program_path)) return UpdateFailure{*stuck};

  FetchLimits limits;
  limits.max_bytes = kProgramLimit;
  FetchProgress events;
  events.started = [&](std::optional<std::uint64_t> length) {
    if (progress.started) progress.started(length.value_or(0));
  };
  events.chunk = progress.progress;
  auto fetched = https_get(release.url, limits, settings.ca_file, settings.user_agent, events);
  if (auto* failure = std::get_if<FetchFailure>(&fetched)) return UpdateFailure{failure->message};
  const std::string& body = std::get<std::string>(fetched);
  if (progress.finished) progress.finished();

  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  if (auto refused = verify_minisign(bytes, release.signature, *key)) return UpdateFailure{*refused};
  if (auto failed = replace_program_file(program_path, bytes)) return UpdateFailure{*failed};
  return std::nullopt;
}

}  // namespace kestrane::update
