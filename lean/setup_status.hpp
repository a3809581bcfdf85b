#pragma once
// What of the program's own Lean is set up, read from the disk alone: the
// four parts (toolchain, the lessons' Lean, Mathlib, the reader), whether each
// is ready, where it is, what setting it up would download and occupy, and a
// note when this version of the program brings files other than those set up.
// A part that is not ready, or carries a note, is what the next set-up does.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane_lean::setup {

// The pack's and the reader's Lake projects among the resources.
struct PackSources {
  std::filesystem::path pack_source;
  std::filesystem::path reader_source;
};

// One part of the set-up.
struct SetupPart {
  std::string id;     // "toolchain", "pack", "mathlib" or "reader"
  std::string title;  // the part's name for people
  bool ready = false;
  std::optional<std::filesystem::path> at;  // where it is, when it is there
  std::uint64_t download_mb = 0;
  std::uint64_t disk_mb = 0;
  std::string why;                    // what the part is for
  std::optional<std::string> update;  // what this version changed, and what the next set-up does
};

struct SetupStatus {
  std::string toolchain;  // the pinned tag
  std::string platform;   // "linux-x86_64"
  std::string source;     // "app-data", or "repository" for a given workspace
  std::filesystem::path workspace;
  std::vector<SetupPart> parts;  // toolchain, pack, mathlib, reader
  std::uint64_t download_mb = 0;  // over the parts that are not ready
  std::uint64_t disk_mb = 0;
};

// Never fails: what cannot be read counts as missing, or as unchanged.
SetupStatus status(const std::string& pack, const std::optional<std::filesystem::path>& workspace,
                   const std::filesystem::path& data, const std::optional<std::filesystem::path>& elan_home,
                   const std::optional<std::filesystem::path>& reader, const std::optional<PackSources>& sources);

}  // namespace quorvane_lean::setup
