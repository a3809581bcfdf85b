/*
 * Reports which parts of the Lean setup are ready, which are out of date, and how many megabytes
 * the rest would take. It first settles which workspace is meant, then compares the copies in the
 * data folder with their sources and turns the differences into at most one note per part. A note
 * makes its part unready even when its files are there, and the unready parts are summed into the
 * totals. A given workspace with Mathlib skips the comparisons, so it gets no notes.
 */
#include "lean/setup_status.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "lean/copies.hpp"
#include "lean/install.hpp"
#include "lean/setup.hpp"

namespace quorvane_lean::setup {

namespace fs = std::filesystem;
using copies::Kind;

namespace {

bool is_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Names that, when the comparison also asks for a rerun, are reported under Mathlib instead of
// under the pack.
bool is_pin(const std::string& name) { return name == "lean-toolchain" || name == "lake-manifest.json"; }

// "1 file: A.lean", "3 files: A.lean, B.lean and C.lean".
std::string file_list(const std::vector<std::string>& names) {
  return fmt::format("{} file{}: {}", names.size(), names.size() == 1 ? "" : "s", copies::named(names));
}

std::vector<std::string> changed_then_gone(const copies::Changes& changes) {
  std::vector<std::string> names = changes.changed;
  names.insert(names.end(), changes.gone.begin(), changes.gone.end());
  return names;
}

}  // namespace

SetupStatus status(const std::string& pack, const std::optional<fs::path>& workspace, const fs::path& data,
                   const std::optional<fs::path>& elan_home, const std::optional<fs::path>& reader,
                   const std::optional<PackSources>& sources) {
  SetupStatus answer;
  answer.toolchain = std::string(install::LEAN_TAG);
  answer.platform = platform_key();
  // The same test place makes first, so both describe the same workspace. Unlike place, a missing
  // piece becomes an unready part here, not an error.
  const bool repository = workspace && mathlib_ready(*workspace);
  answer.workspace = repository ? *workspace : app_workspace(data, pack);
  answer.source = repository ? "repository" : "app-data";

  const auto toolchain = toolchain_at(elan_home, data);
  const auto row = archive_for(answer.platform);
  const auto reader_found = existing_reader(reader, data);

  std::optional<copies::Changes> pack_changes;
  if (!repository && sources) {
    // A comparison that fails leaves the changes unset: no note is written, and the part is judged
    // only by what is on disk.
    if (auto changes = copies::compare(sources->pack_source, answer.workspace, Kind::Pack)) pack_changes = *changes;
  }
  std::optional<copies::Changes> reader_changes;
  // Only the reader in the data folder is compared, not one given from elsewhere. One not yet
  // built gets no note and keeps its full size below.
  if (!repository && sources && reader_found && *reader_found == own_reader(data)) {
    if (auto changes = copies::compare(sources->reader_source, data / "lean" / "quorvane", Kind::Reader)) {
      reader_changes = *changes;
    }
  }
  const bool mathlib_built = mathlib_ready(answer.workspace);

  std::optional<std::string> mathlib_note;
  // Only a Mathlib that is already built can need fetching again; without one the part is simply
  // missing, at full size.
  if (pack_changes && mathlib_built && pack_changes->rerun) {
    std::vector<std::string> pins;
    for (const auto& name : changed_then_gone(*pack_changes)) {
      if (is_pin(name)) pins.push_back(name);
    }
    // With a rerun asked for, changed names of just "A.lean" leave no pins and give the first
    // text; "lean-toolchain" among them gives the second.
    mathlib_note = pins.empty() ? "Its last fetch did not finish. Fetched again with Mathlib's cache."
                                : fmt::format(
                                      "This version of the app pins another Mathlib (it changed the pack's {}). "
                                      "Fetched again with Mathlib's cache.",
                                      copies::named(pins));
  }

  const bool lakefile = repository || is_file(answer.workspace / "lakefile.toml") ||
                        is_file(answer.workspace / "lakefile.lean");

  std::optional<std::string> pack_note;
  if (pack_changes) {
    std::vector<std::string> files;
    for (const auto& name : changed_then_gone(*pack_changes)) {
      // With a rerun, pins are left out here: "A.lean" and "lean-toolchain" changed give a pack
      // note of "1 file: A.lean". Without a rerun, pins are listed like other files.
      if (!(pack_changes->rerun && is_pin(name))) files.push_back(name);
    }
    if (!files.empty() && lakefile) {
      pack_note = fmt::format("This version of the app changed {}. Copied again; nothing to download.", file_list(files));
    }
  }

  std::optional<std::string> reader_note;
  // A rerun counts even when no file differs; with both name lists empty it reaches the last text
  // below.
  if (reader_changes && reader_found &&
      (!reader_changes->changed.empty() || !reader_changes->gone.empty() || reader_changes->rerun)) {
    const auto names = changed_then_gone(*reader_changes);
    std::vector<std::string> lean, tables;
    for (const auto& name : names) (copies::lake_reads(Kind::Reader, name) ? lean : tables).push_back(name);
    // One file that lake reads is enough for a rebuild, and this note then lists all the names,
    // tables included. Differences in tables alone need only a copy.
    if (!lean.empty()) {
      reader_note = fmt::format(
          "This version of the app changed its Lean, {}. Copied and built again here; nothing to download.",
          file_list(names));
    } else if (!tables.empty()) {
      reader_note = fmt::format("This version of the app changed its tables, {}. Copied again; nothing to download.",
                                file_list(tables));
    } else {
      reader_note = "Its last build did not finish. Built again here; nothing to download.";
    }
  }

  const std::string tag(install::LEAN_TAG);
  // Whole megabytes of a million bytes, rounded down: 512,999,999 bytes give 512. A platform
  // without a pinned row falls back to 600.
  answer.parts.push_back(SetupPart{"toolchain", fmt::format("Lean {}", tag), toolchain.has_value(), toolchain,
                                   row ? row->bytes / 1000000 : 600, 2910, "Checks every proof.", std::nullopt});
  answer.parts.push_back(SetupPart{"pack", "The lessons' Lean", !pack_note && lakefile,
                                   lakefile ? std::optional<fs::path>(answer.workspace) : std::nullopt, 0, 0,
                                   "The lessons' theorems, copied from the app.", pack_note});
  // A refetch downloads as much as a first fetch, but counts 460 on disk instead of 7690.
  answer.parts.push_back(SetupPart{
      "mathlib", fmt::format("Mathlib for Lean {}, prebuilt", tag), !mathlib_note && mathlib_built,
      mathlib_built ? std::optional<fs::path>(answer.workspace / ".lake" / "packages" / "mathlib") : std::nullopt,
      460, mathlib_note ? 460u : 7690u, "The library of mathematics the lessons build on.", mathlib_note});
  answer.parts.push_back(SetupPart{"reader", "The app's Lean reader", reader_found.has_value() && !reader_note,
                                   reader_found, 0, reader_note ? 0u : 220u,
                                   "Turns what Lean checked into sentences and formulas.", reader_note});
  // With nothing installed and no pinned row, this adds 600 + 0 + 460 + 0 = 1060 to download and
  // 2910 + 0 + 7690 + 220 = 10820 on disk. With only a Mathlib note it adds 460 to each.
  for (const auto& part : answer.parts) {
    if (part.ready) continue;
    answer.download_mb += part.download_mb;
    answer.disk_mb += part.disk_mb;
  }
  return answer;
}

}  // namespace quorvane_lean::setup
