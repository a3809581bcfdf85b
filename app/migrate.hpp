#pragma once
// Moves the files of the program's former name into place at start-up:
// the data folder, draft extensions, plug-in folders and manifests, the
// plug-ins' on/off record, copy records and the web view's storage. Nothing
// that exists under a current name is ever overwritten, and a second run
// finds nothing to do.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane_lib::migrate {

// Where the program keeps its files on this machine.
struct Places {
  std::filesystem::path data_home;  // holds "org.quorvane.desktop" (and once "org.telbrisk.desktop")
  std::filesystem::path webview;    // holds the web view's storage folders
};

// The places under the user's home folder ($XDG_DATA_HOME, default
// "~/.local/share"; its "webkitgtk"), or nothing when HOME is not set.
std::optional<Places> places_from_environment();

// Runs every step and answers the report lines, in order, without writing them.
std::vector<std::string> run(const Places& places);

// The entries of `folder` in the order the system lists them; an unreadable
// folder gives none and an unreadable entry is skipped.
std::vector<std::filesystem::path> list_dir(const std::filesystem::path& folder);

// Rewrites the former identifier prefix in `source` into `target`. Answers
// whether it wrote; the same file is written only when its text changes.
bool rewrite_ids(const std::filesystem::path& source, const std::filesystem::path& target);

// The former copy records in `folder` and up to `depth` folders below it,
// never entering hidden folders nor following symbolic links.
std::vector<std::filesystem::path> find_records(const std::filesystem::path& folder, int depth);

// The first step of start-up: runs the migration for this user and writes
// each report line to standard error as "Quorvane, formerly Telbrisk: {}".
void migrate();

}  // namespace quorvane_lib::migrate
