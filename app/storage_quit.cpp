/*
 * Quits the program and leaves a shell behind to delete the web view's folders. The folders are
 * worked out from the environment, filtered against the home and data folders, and handed with
 * this process's id to the shell, which starts before the exit is asked for. A failure on the way
 * returns its error and the program keeps running, while a folder that fails a check is just
 * dropped from the list.
 */
#include "app/storage_quit.hpp"

#include <unistd.h>

#include <system_error>

#include "app/app_handle.hpp"
#include "app/lean_setup.hpp"
#include "base/detached_start.hpp"
#include "base/paths.hpp"

namespace quorvane_lib::storage_quit {

namespace fs = std::filesystem;

// An edit that changes the script's length stops the build here until the number is changed too.
static_assert(kCleanupScript.size() == 83);

namespace {

// The lexical normal form without a trailing separator.
fs::path tidy(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // "/home/ana/" ends in an empty component, which would upset the comparisons below; its parent
  // is "/home/ana". The root has no relative path and stays "/".
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

// Whether `inner` is `outer` or lies inside it, component by component.
bool within(const fs::path& inner, const fs::path& outer) {
  // Equal paths count as within. Whole components are compared, so "/home/anabel" is not inside
  // "/home/ana".
  auto at = inner.begin();
  for (const auto& part : outer) {
    if (at == inner.end() || *at != part) return false;
    ++at;
  }
  return true;
}

bool safe_to_remove(const fs::path& path, const fs::path& home, const fs::path& data) {
  if (!path.is_absolute() || !home.is_absolute() || !data.is_absolute()) return false;
  if (!within(path, home) || path == home) return false;
  if (within(data, path)) return false;  // the data folder or one of its ancestors
  if (within(path, data)) return false;  // something inside the data folder
  return true;
}

}  // namespace

std::vector<fs::path> web_view_folders(std::string_view identifier, const quorvane_base::Environment& env) {
  std::vector<fs::path> folders;
  if (auto data_home = quorvane_base::xdg_data_home(env); data_home.ok()) {
    folders.push_back(*data_home / "webkitgtk" / identifier);
  }
  if (auto home = quorvane_base::home_dir(env); home.ok()) {
    auto cache = quorvane_base::non_empty(env, "XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored in favour of ~/.cache.
    fs::path base = cache && cache->front() == '/' ? fs::path(*cache) : *home / ".cache";
    folders.push_back(base / identifier);
  }
  return folders;
}

std::vector<fs::path> cleanup_paths(const std::vector<fs::path>& candidates, const fs::path& home,
                                    const fs::path& data, std::string_view identifier) {
  std::vector<fs::path> kept;
  std::error_code error;
  const fs::path real_home = fs::weakly_canonical(home, error);
  // Without a resolved home or data folder the second check is impossible, so nothing is removed.
  if (error) return kept;
  const fs::path real_data = fs::weakly_canonical(data, error);
  if (error) return kept;
  for (const auto& candidate : candidates) {
    if (candidate.string().find(identifier) == std::string::npos) continue;
    if (!safe_to_remove(tidy(candidate), tidy(home), tidy(data))) continue;
    const fs::path real = fs::weakly_canonical(candidate, error);
    if (error || !safe_to_remove(tidy(real), tidy(real_home), tidy(real_data))) continue;
    // The path as written is kept, not the resolved one: if it is itself a link, rm deletes the
    // link and leaves its target.
    kept.push_back(tidy(candidate));
  }
  return kept;
}

quorvane_base::Result<void> start_cleanup(pid_t pid, const std::vector<fs::path>& paths) {
  // After -c and the script, "sh" fills $0, so the pid is $1 and, after the shift, "$@" holds just
  // the paths. Each is its own argument, so spaces in it do no harm.
  std::vector<std::string> args{"-c", std::string(kCleanupScript), "sh", std::to_string(pid)};
  for (const auto& path : paths) args.push_back(path.string());
  return quorvane_base::start_detached("/bin/sh", args);
}

Answer storage_quit(App& app) {
  auto home = quorvane_base::home_dir();
  if (!home.ok()) return home.error();
  auto data = lean_setup::app_data();
  if (!data.ok()) return data.error();
  const std::string& identifier = app.info.identifier;
  auto paths = cleanup_paths(web_view_folders(identifier), *home, *data, identifier);
  if (auto started = start_cleanup(::getpid(), paths); !started.ok()) return started.error();
  app.exit(0);
  return answer_null();
}

}  // namespace quorvane_lib::storage_quit
