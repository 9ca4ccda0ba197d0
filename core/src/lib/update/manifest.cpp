/*
 * Reads a release manifest in JSON and picks this build's download from it: the version must parse
 * as a semantic version, notes and date are optional, and the chosen platform entry must carry a
 * non-empty url and signature. platform_key names that entry from the target architecture fixed at
 * compile time.
 */
#include "lib/update/manifest.hpp"

#include <nlohmann/json.hpp>

namespace kestrane::update {
namespace {

using Json = nlohmann::json;

// Returns a pointer into `object` only when the member exists and is a string, so missing and
// non-string members both read as absent; the pointer lives only as long as `object`.
const std::string* text_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::variant<ReleaseManifest, std::string> parse_manifest(std::string_view json, std::string_view platform) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is caught here together
  // with valid JSON that is not an object.
  const Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::string("The update manifest is not a JSON object");
  ReleaseManifest manifest;
  const std::string* version = text_member(root, "version");
  if (version == nullptr) return std::string("The update manifest has no version");
  const auto semver = parse_semver(*version);
  if (!semver) return "The update manifest's version \"" + *version + "\" is not a semantic version";
  manifest.version = *version;
  manifest.semver = *semver;
  if (const auto* notes = text_member(root, "notes")) manifest.notes = *notes;
  if (const auto* date = text_member(root, "pub_date")) manifest.pub_date = *date;

  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return std::string("The update manifest lists no platforms");
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return "The update manifest has no download for " + std::string(platform);
  }
  const std::string* url = text_member(*entry, "url");
  const std::string* signature = text_member(*entry, "signature");
  if (url == nullptr || url->empty()) return "The update manifest has no download address for " + std::string(platform);
  if (signature == nullptr || signature->empty()) {
    return "The update manifest has no signature for " + std::string(platform);
  }
  manifest.url = *url;
  manifest.signature = *signature;
  return manifest;
}

}  // namespace kestrane::update
