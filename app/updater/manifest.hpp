#pragma once
// The update service's manifest ("latest.json"), read strictly: a duplicate
// key, a missing or mistyped field, or a download for this platform that is
// not https is an error, never a guess.
//
//   {"version": "0.2.0", "notes": "…", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/quorvane-0.2.0-linux-x86_64.tar.gz",
//                                   "signature": "<base64 of the minisign signature file>"}}}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/updater/version.hpp"
#include "base/result.hpp"

namespace quorvane_updater {

// The platform this program is built for, as manifests and trusted comments name it.
inline constexpr std::string_view kPlatform = "linux-x86_64";
// A manifest is a short text; anything longer is not one.
inline constexpr std::size_t kManifestMaxBytes = std::size_t{1} << 20;

struct Manifest {
  std::string version_text;  // as the manifest writes it
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // this platform's download
  std::string signature;  // its minisign signature file, as text
  nlohmann::json raw;     // the whole manifest
};

// Reads `text`; errors read "the update manifest …" with the reason, and
// name the line and column where the JSON itself is wrong.
quorvane_base::Result<Manifest> read_manifest(std::string_view text, bool loopback_http);

// The trusted comment a release's signature must carry:
// "quorvane {version} linux-x86_64".
std::string expected_trusted_comment(std::string_view version_text);

}  // namespace quorvane_updater
