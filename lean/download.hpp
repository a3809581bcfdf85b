#pragma once
// Fetching one large file whose digest is known in advance: kept in a
// "{file}.part" beside its final name, resumed with a byte range when started
// again, tried up to TRIES times with a pause before each new try, stopped at
// any wait by the cancel flag, and moved to its final name only once its
// SHA-256 matches. Runs on the caller's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/http_client.hpp"
#include "base/sha256.hpp"
#include "lean/install.hpp"

namespace quorvane_lean::install {

// Tries of one download, the first included.
inline constexpr int TRIES = 4;

// The installer's HTTP client's waits (connecting, and the longest silence
// while the answer's head or body is awaited; there is no overall limit) and
// whom it trusts.
struct ClientSettings {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds read{60'000};
  std::string ca_file;  // certificate authorities in PEM; empty: the system's store
};

// The HTTP client of the installer and the optional downloads: User-Agent
// "Quorvane/0.1.0 (…)", redirects followed, proxies from the environment, the
// system's certificate store. Fails with InstallError::Download naming
// RELEASE_BASE.
std::variant<quorvane_base::http::Client, InstallError> client(const ClientSettings& settings = {});

// Bytes of the file held so far, and its whole length when known.
using DownloadProgress = std::function<void(std::uint64_t held, std::optional<std::uint64_t> whole)>;

// Fetches `fetch.url` into `folder` as `fetch.file`. `pause` is waited before
// tries 2 to TRIES; `cancel` ends every wait at once. `most` bounds the bytes
// accepted when the server does not state the whole length (and never lets
// more than a stated length through). Answers the final file's path.
std::variant<std::filesystem::path, InstallError> download(const quorvane_base::http::Client& client,
                                                           const Fetch& fetch, const std::filesystem::path& folder,
                                                           std::chrono::milliseconds pause, Cancel& cancel,
                                                           const DownloadProgress& progress,
                                                           std::optional<std::uint64_t> most = std::nullopt);

// A Content-Range value: the first byte's position and the whole length when
// it is a number ("bytes 100-199/1000" gives (100, 1000), ".../*" no length);
// none when it is not of the form "bytes {first}-{last}/{length}".
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> content_range(std::string_view text);

// Feeds the file to `state` in 1 MiB reads, looking at `cancel` before each;
// answers the bytes read.
std::variant<std::uint64_t, InstallError> hash_into(const std::filesystem::path& path, quorvane_base::Sha256& state,
                                                    const Cancel& cancel);
// The file's SHA-256 as 64 lower-case hexadecimal digits.
std::variant<std::string, InstallError> sha256_of(const std::filesystem::path& path, const Cancel& cancel);
// Two lower-case hexadecimal digits per byte, in order.
std::string hex(std::span<const unsigned char> bytes);

}  // namespace quorvane_lean::install
