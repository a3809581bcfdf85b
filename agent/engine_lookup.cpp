/*
 * Tries each candidate for the engine program in turn and returns the first that passes its own
 * test. The tests differ: the environment override is not looked up on disk, the file beside the
 * app need only be regular, and the PATH and built-in candidates must also be executable. A
 * file-system error counts as a failed test, so an unsuccessful search ends in one of three
 * messages that share their opening text.
 */
#include "agent/engine_lookup.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "agent/text.hpp"

namespace quorvane_agent {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

bool regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The regular-file test is needed because a directory with search permission also passes X_OK.
bool executable_file(const fs::path& path) { return regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::optional<fs::path> on_path(std::string_view path_variable) {
  std::size_t start = 0;
  // For "/a:/b" (size 5) start goes 0, 3, 6 and the loop ends; start may equal the size, where
  // substr still gives an empty entry, skipped as not absolute.
  while (start <= path_variable.size()) {
    std::size_t end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const fs::path folder(path_variable.substr(start, end - start));
    if (folder.is_absolute() && executable_file(folder / "goose")) return folder / "goose";
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Result<fs::path> find_engine(const EngineSearch& search) {
  if (const auto set = search.env.find("QUORVANE_GOOSE_BIN");
      set != search.env.end() && text::is_valid_utf8(set->second)) {
    return fs::path(set->second);
  }
  if (search.app_folder && regular_file(*search.app_folder / "goose")) return *search.app_folder / "goose";
  if (const auto path = search.env.find("PATH"); path != search.env.end()) {
    if (auto found = on_path(path->second)) return *found;
  }

  const std::string beside = search.app_folder
                                 ? fmt::format("beside the app ({})", text::lossy_utf8(search.app_folder->native()))
                                 : std::string("beside the app");
  const std::string looked = fmt::format(
      "The assistant's engine was not found: QUORVANE_GOOSE_BIN is not set, there is no goose {} nor on PATH, and ",
      beside);
  if (!search.app_folder) {
    return fail(looked + "the app's own folder could not be found. Install goose on your PATH.");
  }
  const fs::path script = *search.app_folder / kBuiltinEngine;
  if (!executable_file(script)) {
    return fail(fmt::format("{}the app's own engine ({}) is missing. Install goose on your PATH, or install the app "
                            "again with its engine (cmake --install).",
                            looked, text::lossy_utf8(script.native())));
  }
  // Node is only looked for, so that its absence gets its own message; the script's path is what
  // is returned.
  for (const fs::path& node_folder : search.node_folders) {
    if (executable_file(node_folder / "node")) return script;
  }
  return fail(fmt::format("{}the app's own engine ({}) needs Node.js, which is not installed. Install Node.js (on "
                          "Debian or Ubuntu: sudo apt install nodejs), or install goose on your PATH.",
                          looked, text::lossy_utf8(script.native())));
}

}  // namespace quorvane_agent
