#pragma once
// Moving drafts between the drafts folder and files the user picks: import
// of a bundle (".kvd", or the former ".tbk") or a Markdown file as a new
// draft, and export of a draft as its bundle or its lesson text. The file is
// asked for through the shell's file dialogs, behind a small interface so
// that this layer knows nothing of GTK.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorvane_drafts {

// One filter of a file dialog: its display name and the extensions it shows.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What a file dialog answers: the local path picked, nothing when the user
// cancelled, or the dialog layer's failure (a pick that is not a local file).
using PickedFile = quorvane_base::Result<std::optional<std::filesystem::path>>;

// The native file dialogs, each attached to the window of the given label.
// A call returns at once and calls `done` exactly once with the user's
// answer; no thread waits while the user decides. `done` reads and writes
// files, so the shell calls it off the GTK thread.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual void open_file(const std::string& window, const FileFilter& filter,
                         std::function<void(PickedFile)> done) = 0;
  virtual void save_file(const std::string& window, const FileFilter& filter,
                         const std::string& proposed_name,
                         std::function<void(PickedFile)> done) = 0;
};


// A picked file above 256 MiB is refused before it is read.
inline constexpr std::uint64_t kMaxImportBytes = std::uint64_t{256} << 20;

// Imports one file into the drafts folder as a new draft and answers its id.
// "kvd" and "tbk" (exactly so) are read as bundles, carrying only the members
// the store knows; anything else is read as Markdown. The id comes from the
// lesson's title and is created exclusively, so an import never replaces a
// draft, even one that appeared while it ran.
quorvane_base::Result<std::string> import_into(
    const std::filesystem::path& folder, const std::filesystem::path& file,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// How an asynchronous command hands back its answer.
using CommandDone = std::function<void(quorvane_base::Result<nlohmann::ordered_json>)>;

// draft_import: asks for a file, imports it; answers the new id, or null
// when the dialog was cancelled.
void draft_import(const std::filesystem::path& data_folder, FileDialogs& dialogs,
                  const std::string& window, CommandDone done);

// draft_export: format "md" (the lesson text) or "kvd" (the bundle byte for
// byte); asks where to write it and writes it through a temporary sibling
// and a rename; answers the path written, or null when cancelled. A wrong
// format or id fails before any dialog is shown.
void draft_export(const std::filesystem::path& data_folder, FileDialogs& dialogs,
                  const std::string& window, std::string_view id, std::string_view format,
                  CommandDone done);

}  // namespace quorvane_drafts
