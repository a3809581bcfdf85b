#pragma once
// Quitting with clean-up: the web view keeps its website data and cache
// outside the data folder, under the program's identifier. They can only go
// once the program has ended, so a detached shell waits for this process to
// end and then removes them, and the program quits.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/environment.hpp"
#include "base/result.hpp"

namespace quorvane_lib {
struct App;
}

namespace quorvane_lib::storage_quit {

// The clean-up shell's script: $1 is the pid to wait for, the rest the paths.
inline constexpr std::string_view kCleanupScript =
    R"(pid=$1; shift; while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done; rm -rf -- "$@")";

// The web view's own folders, as the program gives them to it at start:
// "{XDG data home}/webkitgtk/{id}" and "{XDG_CACHE_HOME or ~/.cache}/{id}".
// A folder whose base is unknown is left out.
std::vector<std::filesystem::path> web_view_folders(std::string_view identifier,
                                                    const quorvane_base::Environment& env =
                                                        quorvane_base::process_environment());

// Of `candidates`, those that may be removed wholesale: absolute, named with
// the identifier, inside the home folder and not the home folder, and neither
// the data folder, one of its ancestors, nor inside it. Paths are compared
// as written and again with links resolved, so a link cannot lead the
// removal into the data folder.
std::vector<std::filesystem::path> cleanup_paths(const std::vector<std::filesystem::path>& candidates,
                                                 const std::filesystem::path& home,
                                                 const std::filesystem::path& data, std::string_view identifier);

// Starts the detached clean-up shell that removes `paths` once `pid` is gone.
quorvane_base::Result<void> start_cleanup(pid_t pid, const std::vector<std::filesystem::path>& paths);

// The command: starts the clean-up for this process, then ends the program
// with status 0; or the reason it could not, and the program goes on.
Answer storage_quit(App& app);

}  // namespace quorvane_lib::storage_quit
