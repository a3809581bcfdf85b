#pragma once
// Finding the assistant's engine program: a program named by
// QUORVANE_GOOSE_BIN, "goose" beside the executable, "goose" on PATH, then
// the engine the app carries itself ("quorvane-engine.mjs" beside the
// executable, a Node script).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "base/result.hpp"

namespace quorvane_agent {

// The built-in engine's file name beside the executable.
inline constexpr std::string_view kBuiltinEngine = "quorvane-engine.mjs";

struct EngineSearch {
  // The folder of the running executable; none when it cannot be found.
  std::optional<std::filesystem::path> app_folder;
  // The app's own environment (QUORVANE_GOOSE_BIN and PATH are read).
  quorvane_base::Environment env;
  // Where the built-in engine's `node` may be: the folders of the engine's
  // cleared PATH, in which its first line finds the interpreter.
  std::vector<std::filesystem::path> node_folders{"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
};

// The engine program, in this order:
// - QUORVANE_GOOSE_BIN as it stands when set to valid UTF-8 (not checked
//   further: a path that is not there fails when the engine starts);
// - "goose" beside the executable when it is a regular file;
// - the first "goose" on PATH that is an executable regular file, as a shell
//   finds it (relative PATH entries are skipped: the engine runs in another
//   working folder);
// - the built-in engine, when it is an executable file and `node` is in one
//   of `node_folders`.
// Otherwise an error that names what was looked for and what to install.
quorvane_base::Result<std::filesystem::path> find_engine(const EngineSearch& search);

}  // namespace quorvane_agent
