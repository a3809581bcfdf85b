#pragma once
// The built front-end as compiled into the program: each file of the build
// folder as one raw brotli stream inside one blob, keyed by its path with a
// leading "/", plus the policy hash source of every script file.

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvane_shell {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-XXXXXXXX.js", ...
  std::size_t offset;    // into AssetTable::blob
  std::size_t size;      // compressed bytes
};

struct AssetTable {
  std::span<const AssetEntry> entries;           // sorted by key
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" per script file
  const unsigned char* blob;
};

// The table generated from the front-end build (linked from quorvane_assets).
const AssetTable& embedded_assets();

}  // namespace quorvane_shell
