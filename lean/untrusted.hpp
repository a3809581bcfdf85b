#pragma once
// Lean from outside the lesson packs: the reader tool run on a text inside
// the sandbox, with a cleared environment (the project's Lake variables,
// HOME, TMPDIR and LANG), a time limit and bounded output.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "lean/steps.hpp"

namespace quorvane_lean::sandbox {

// How an untrusted run is confined; tests shorten the limit.
struct UntrustedOptions {
  // The launcher beside the program's executable.
  std::filesystem::path launcher;
  std::chrono::milliseconds limit = std::chrono::seconds(180);
};

// Runs the reader tool on `code` in the sandbox, `extra` folders first on
// Lean's search path. Takes ONE_AT_A_TIME for the whole run.
steps::StepsOutcome untrusted_steps_with(const std::filesystem::path& workspace, const std::filesystem::path& lake,
                                         const std::filesystem::path& reader, std::string_view code,
                                         const std::vector<std::filesystem::path>& extra,
                                         const UntrustedOptions& options);

// The Lake variables of `lake env` output: names beginning "LEAN" or "ELAN",
// and PATH, DYLD_LIBRARY_PATH and LD_LIBRARY_PATH, in output order.
std::vector<std::pair<std::string, std::string>> lake_variables(std::string_view output);

// Forgets the Lake variables kept per workspace, so the next run asks
// `lake env` again (after the project or its toolchain changed).
void forget_lake_env();

}  // namespace quorvane_lean::sandbox
