#pragma once
// Where the program's own Lean lives in its data folder, and the place every
// Lean command runs in: the workspace (the application's copy of a pack's
// Lake project), its `lake`, and the reader tool. Everything here only looks
// at the disk; nothing is created or repaired.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "lean/install.hpp"

namespace quorvane_lean::setup {

// The place of one project's Lean: its three paths, used in this order.
struct Place {
  std::filesystem::path workspace;  // the Lake project folder `lake` runs in
  std::filesystem::path lake;       // the `lake` executable
  std::filesystem::path reader;     // the reader tool; named even before it is built
};

// "{data}/lean/quorvane/.lake/build/bin/quorvane-steps".
std::filesystem::path own_reader(const std::filesystem::path& data);
// "{data}/lean/packs/{pack}".
std::filesystem::path app_workspace(const std::filesystem::path& data, std::string_view pack);
// "{toolchain}/bin/lake".
std::filesystem::path lake_in(const std::filesystem::path& toolchain);
// Whether Mathlib is built in the workspace (its Mathlib.olean marker exists).
bool mathlib_ready(const std::filesystem::path& workspace);
// The first of "{data}/lean/toolchains/v4.35.0" and, with an elan home,
// "{elan home}/toolchains/leanprover--lean4---v4.35.0" whose "bin" is a folder.
std::optional<std::filesystem::path> toolchain_at(const std::optional<std::filesystem::path>& elan_home,
                                                  const std::filesystem::path& data);
// The pinned row whose key is exactly `key`.
std::optional<install::Pinned> archive_for(std::string_view key);
// This computer's platform key: "linux-x86_64" here.
std::string platform_key();
// The given reader when it exists, else the own reader when it exists.
std::optional<std::filesystem::path> existing_reader(const std::optional<std::filesystem::path>& reader,
                                                     const std::filesystem::path& data);

// Whether `pack` can name a folder in "lean/packs": one plain component, not
// "." or "..", without a separator or NUL.
bool is_plain_pack_name(std::string_view pack);

// The place of a pack: a given workspace with Mathlib built in it, else the
// application's own installation in the data folder. Fails with the text that
// tells the user what is missing.
quorvane_base::Result<Place> place(std::string_view pack,
                                   const std::optional<std::filesystem::path>& workspace,
                                   const std::filesystem::path& data,
                                   const std::optional<std::filesystem::path>& elan_home,
                                   const std::optional<std::filesystem::path>& reader,
                                   const std::optional<std::filesystem::path>& lake);

}  // namespace quorvane_lean::setup
