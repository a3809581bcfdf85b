/*
 * Builds the paths of a Lean installation under the data folder and finds out, by probing the
 * disk, which installation a command should use. The entry point place ties the helpers together:
 * a given workspace with Mathlib wins, otherwise the pack name, the toolchain and Mathlib are
 * checked in turn, and the first that fails becomes the error text. Nothing is remembered between
 * calls, so every answer reflects the disk at that moment.
 */
#include "lean/setup.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <fmt/format.h>

#include "base/atomic_file.hpp"

namespace quorvane_lean::setup {

namespace fs = std::filesystem;

namespace {

// Any file-system entry whose metadata can be read (links not followed).
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Unlike entry_exists this follows links, so a link to a folder counts and a dangling one does
// not.
bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string not_set_up(std::string_view what) {
  return fmt::format(
      "Lean is not set up on this computer yet: {}. The Lean line at the foot of the sidebar says what it "
      "needs (docs/INSTALL.md).",
      what);
}

}  // namespace

fs::path own_reader(const fs::path& data) {
  return data / "lean" / "quorvane" / ".lake" / "build" / "bin" / "quorvane-steps";
}

fs::path app_workspace(const fs::path& data, std::string_view pack) { return data / "lean" / "packs" / pack; }

fs::path lake_in(const fs::path& toolchain) { return toolchain / "bin" / "lake"; }

bool mathlib_ready(const fs::path& workspace) {
  return entry_exists(workspace / ".lake" / "packages" / "mathlib" / ".lake" / "build" / "lib" / "lean" /
                      "Mathlib.olean");
}

std::optional<fs::path> toolchain_at(const std::optional<fs::path>& elan_home, const fs::path& data) {
  const fs::path own = data / "lean" / "toolchains" / install::LEAN_TAG;
  if (is_folder(own / "bin")) return own;
  if (elan_home) {
    // Elan's folder spelling of "leanprover/lean4:<tag>": the slash becomes two dashes and the
    // colon three.
    const fs::path elans = *elan_home / "toolchains" / fmt::format("leanprover--lean4---{}", install::LEAN_TAG);
    if (is_folder(elans / "bin")) return elans;
  }
  return std::nullopt;
}

std::optional<install::Pinned> archive_for(std::string_view key) {
  for (const auto& row : install::PINNED) {
    if (row.key == key) return row;
  }
  return std::nullopt;
}

std::string platform_key() {
  struct utsname names {};
  std::string machine = ::uname(&names) == 0 ? names.machine : "unknown";
  // Both spellings give "linux-aarch64", because archive_for compares keys exactly. When uname
  // fails the key is "linux-unknown".
  if (machine == "arm64") machine = "aarch64";
  return fmt::format("linux-{}", machine);
}

std::optional<fs::path> existing_reader(const std::optional<fs::path>& reader, const fs::path& data) {
  if (reader && entry_exists(*reader)) return *reader;
  if (fs::path own = own_reader(data); entry_exists(own)) return own;
  return std::nullopt;
}

bool is_plain_pack_name(std::string_view pack) {
  // The slash test narrows a relative name to a single component: "a/b" is refused here whatever
  // the first check says.
  return quorvane_base::is_safe_relative_name(pack) && pack.find('/') == std::string_view::npos;
}

quorvane_base::Result<Place> place(std::string_view pack, const std::optional<fs::path>& workspace,
                                   const fs::path& data, const std::optional<fs::path>& elan_home,
                                   const std::optional<fs::path>& reader, const std::optional<fs::path>& lake) {
  // A given workspace without Mathlib is no error: the search goes on with the application's own
  // installation. With Mathlib, `lake` must come from the caller, and a given reader is taken
  // without checking that it exists.
  if (workspace && mathlib_ready(*workspace)) {
    if (!lake) return quorvane_base::fail("Lean is not installed: no `lake` found (docs/PLAN.md §3.5)");
    return Place{*workspace, *lake, reader ? *reader : own_reader(data)};
  }
  // The pack's name becomes a folder under "lean/packs": ".." or a separator
  // would place the workspace outside it.
  if (!is_plain_pack_name(pack)) {
    return quorvane_base::fail(fmt::format("The pack name \"{}\" is not a plain folder name.", pack));
  }
  const fs::path own_workspace = app_workspace(data, pack);
  const auto toolchain = toolchain_at(elan_home, data);
  if (!toolchain) return quorvane_base::fail(not_set_up(fmt::format("no Lean {}", install::LEAN_TAG)));
  if (!mathlib_ready(own_workspace)) {
    return quorvane_base::fail(not_set_up(fmt::format("no Mathlib for the pack {}", pack)));
  }
  // Here `lake` comes from the toolchain just found, not from the argument. A given reader that
  // does not exist gives way to the own path, built or not.
  return Place{own_workspace, lake_in(*toolchain), existing_reader(reader, data).value_or(own_reader(data))};
}

}  // namespace quorvane_lean::setup
