#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lib/update/semver.hpp"

namespace kestrane::update {

/// The newest release as its manifest describes it, for this platform.
struct ReleaseManifest {
  std::string version;  // as written, "v" and all
  Semver semver;
  std::string notes;
  std::string pub_date;
  std::string url;        // where this platform's program file is
  std::string signature;  // its minisign signature (the ".minisig" text in base64)
};

/// This build's entry in a manifest's "platforms": "linux-x86_64", …
std::string_view platform_key();

/// Reads a manifest:
///   {"version": "0.3.0", "notes": "…", "pub_date": "…",
///    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
/// The error text says what is wrong with it.
std::variant<ReleaseManifest, std::string> parse_manifest(std::string_view json, std::string_view platform);

}  // namespace kestrane::update
