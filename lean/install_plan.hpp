#pragma once
// The install plan: where a usable Lean toolchain already is, which pinned
// archive this computer needs, the pause between download tries, and, from
// what the data folder holds, which of the five set-up steps remain.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lean/install.hpp"

namespace quorvane_lean::install {

// What remains to be done.
struct Todo {
  bool toolchain = false;  // Lean must be downloaded and unpacked
  bool pack = false;       // files of the pack's copy must be copied or removed
  bool mathlib = false;    // Mathlib must be fetched in the pack's copy
  bool reader = false;     // the reader's copy must be updated
  bool build = false;      // the reader must be built (only with `reader`)

  // Download and Unpack with `toolchain`, Copy with `pack`, Mathlib, Reader.
  std::vector<Step> steps() const;
  bool operator==(const Todo&) const = default;
};

struct Plan {
  std::filesystem::path data;           // the application's data folder
  std::string pack;                     // the pack's folder name
  std::filesystem::path pack_source;    // the pack's Lake project among the resources
  std::filesystem::path reader_source;  // the reader's Lake project among the resources
  std::optional<std::filesystem::path> toolchain;  // a usable toolchain already here
  std::optional<Fetch> fetch;                      // this computer's archive; none without a pinned row
  std::chrono::milliseconds pause{3000};           // before each download retry

  // Never fails: a platform without a pinned archive only has no `fetch`.
  static Plan make(std::filesystem::path data, std::string pack, std::filesystem::path pack_source,
                   std::filesystem::path reader_source, const std::optional<std::filesystem::path>& elan_home);

  // What remains, looking at the data folder now. A comparison that fails
  // makes its steps run; the steps then report what is wrong.
  Todo todo() const;

  std::filesystem::path pack_copy() const;    // "{data}/lean/packs/{pack}"
  std::filesystem::path reader_copy() const;  // "{data}/lean/quorvane"
};

}  // namespace quorvane_lean::install
