#pragma once
// Wheels of a plug-in's Python packages fetched from the package CDN for the
// page's runtime: each streamed to a file of its own while its SHA-256 is
// taken, refused on a stated length over the cap and stopped one byte past
// it, so no body is ever held whole in memory. The files are moved into the
// plug-in's staged folder only when every wheel has passed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "plugins/wheels.hpp"

namespace quorvane_plugins::registry {

inline constexpr std::uint64_t MAX_WHEEL_BYTES = 209715200;  // 200 MiB
inline constexpr std::string_view WHEEL_PATH = "/pyodide/v0.27.2/full/";
inline constexpr std::chrono::milliseconds WHEEL_TIMEOUT{std::chrono::seconds(600)};

struct WheelSource {
  // The CDN's origin, "https://cdn.jsdelivr.net"; anything but https is refused.
  std::string origin;
  // The client's settings; its total time-out is WHEEL_TIMEOUT unless set.
  quorvane_base::http::ClientOptions client;
};

// "{origin}/pyodide/v0.27.2/full/{file}".
std::string wheel_address(const WheelSource& source, const Wheel& wheel);

// Fetches `wheels` in order into `folder` (which must exist), each under its
// file name. The first failure ends it: "only https: {}", "{}: {} {}" for a
// status outside 200-299, "{}: more than 209715200 bytes", "{}: its checksum
// is not the one Pyodide's lock file gives; nothing was installed", or the
// client's text.
quorvane_base::Result<void> fetch_wheels(const std::vector<Wheel>& wheels, const WheelSource& source,
                                         const std::filesystem::path& folder);

// Moves the fetched files from `fetched` into "{staging}/wheels" and writes
// "order.json" there: the file names in order, as a compact JSON array.
quorvane_base::Result<void> place_wheels(const std::vector<Wheel>& wheels, const std::filesystem::path& fetched,
                                         const std::filesystem::path& staging);

}  // namespace quorvane_plugins::registry
