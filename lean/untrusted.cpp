#include "lean/untrusted.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/child_process.hpp"
#include "base/duration_text.hpp"
#include "lean/sandbox.hpp"
#include "lean/scratch.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::sandbox {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using steps::StepsError;
using Variables = std::vector<std::pair<std::string, std::string>>;

namespace {
// Numbers the untrusted runs' scratch folders, from 0.
std::atomic<std::uint64_t> run_counter{0};
// Each stream of the sandboxed child is read up to this.
constexpr std::size_t kStreamBound = std::size_t{32} << 20;

std::mutex lake_env_mutex;  // guards LAKE_ENV; taken only while ONE_AT_A_TIME is held
std::map<fs::path, Variables> LAKE_ENV;
}  // namespace

Variables lake_variables(std::string_view output) {
  const std::string text = quorvane_lean::text::valid_utf8(output);
  Variables kept;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    if (name.starts_with("LEAN") || name.starts_with("ELAN") || name == "PATH" || name == "DYLD_LIBRARY_PATH" ||
        name == "LD_LIBRARY_PATH") {
      kept.emplace_back(std::string(name), std::string(line.substr(equals + 1)));
    }
  }
  return kept;
}

void forget_lake_env() {
  std::lock_guard lock(lake_env_mutex);
  LAKE_ENV.clear();
}

steps::StepsOutcome untrusted_steps_with(const fs::path& workspace, const fs::path& lake, const fs::path& reader,
                                         std::string_view code, const std::vector<fs::path>& extra,
                                         const UntrustedOptions& options) {
  struct stat info {};
  if (::stat(reader.c_str(), &info) != 0) return StepsError{StepsError::Kind::not_built, reader.string()};
  const char* home_value = std::getenv("HOME");
  if (home_value == nullptr) return StepsError{StepsError::Kind::failed, "no home folder"};
  const fs::path home = home_value;
  const char* elan_value = std::getenv("ELAN_HOME");
  const fs::path elan = elan_value != nullptr ? fs::path(elan_value) : home / ".elan";
  const fs::path tool = canonical_or_same(reader);
  fs::path project = tool;
  for (int i = 0; i < 4 && project.has_relative_path(); ++i) project = project.parent_path();
  if (project.empty()) project = tool;

  std::lock_guard one(steps::ONE_AT_A_TIME);
  const auto start = Clock::now();

  auto folder = scratch::acquire();
  if (!folder) return StepsError{StepsError::Kind::could_not_run, folder.message()};
  const std::string name = fmt::format("quorvane-untrusted-{}-{}", ::getpid(), run_counter.fetch_add(1));
  auto scratch = (*folder)->make_folder(name);
  if (!scratch) return StepsError{StepsError::Kind::could_not_run, scratch.message()};
  // The scratch folder goes on every way out from here.
  struct RemoveAll {
    fs::path path;
    ~RemoveAll() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove_scratch{*scratch};
  auto draft = (*folder)->write(name + "/Draft.lean", code);
  if (!draft) return StepsError{StepsError::Kind::could_not_run, draft.message()};

  Variables variables;
  {
    std::lock_guard lock(lake_env_mutex);
    if (auto found = LAKE_ENV.find(workspace); found != LAKE_ENV.end()) {
      variables = found->second;
    } else {
      quorvane_base::ProcessSpec spec;
      spec.program = lake;
      spec.args = {"env"};
      spec.working_dir = workspace;
      spec.environment = quorvane_base::process_environment();
      spec.environment["PATH"] = toolchain::search_path();
      quorvane_base::RunLimits bounds;
      bounds.stdout_max_bytes = kStreamBound;
      auto ran = quorvane_base::run(spec, {}, options.limit, bounds);
      if (!ran) return StepsError{StepsError::Kind::could_not_run, steps::start_failure_reason(ran.message())};
      if (!ran->status.success()) {
        const std::string error = quorvane_lean::text::valid_utf8(ran->stderr_tail);
        return StepsError{StepsError::Kind::failed, fmt::format("lake env: {}", quorvane_lean::text::trim(error))};
      }
      variables = lake_variables(ran->stdout_bytes);
      LAKE_ENV[workspace] = variables;
    }
  }

  if (!extra.empty()) {
    std::string joined;
    for (const auto& folder_path : extra) {
      const std::string text = canonical_or_same(folder_path).string();
      if (text.find(':') != std::string::npos) {
        return StepsError{StepsError::Kind::failed, "path segment contains separator `:`"};
      }
      if (!joined.empty()) joined += ':';
      joined += text;
    }
    joined = quorvane_lean::text::valid_utf8(joined);
    bool replaced = false;
    for (auto& [key, value] : variables) {
      if (key == "LEAN_PATH") {
        value = joined + ":" + value;
        replaced = true;
        break;
      }
    }
    if (!replaced) variables.emplace_back("LEAN_PATH", joined);
  }

  Confinement confinement;
  confinement.home = home;
  confinement.readable = {elan, workspace, project, toolchain_root(lake)};
  for (const auto& folder_path : extra) confinement.readable.push_back(canonical_or_same(folder_path));
  const fs::path lake_folder = canonical_or_same(lake).parent_path();
  confinement.runnable = {elan, project, lake_folder};
  confinement.writable = *scratch;
  confinement.limits = kLeanLimits;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) confinement.runtime_dir = runtime;
  confinement.working_dir = canonical_or_same(workspace);
  quorvane_base::ProcessSpec spec = confined(confinement, options.launcher, tool, {draft->string()});
  spec.working_dir = workspace;
  spec.environment.clear();
  for (const auto& [key, value] : variables) spec.environment[key] = value;
  spec.environment["HOME"] = home_value != nullptr ? home.string() : "";
  spec.environment["TMPDIR"] = scratch->string();
  spec.environment["LANG"] = "en_US.UTF-8";

  quorvane_base::RunLimits bounds;
  bounds.stdout_max_bytes = kStreamBound;
  const auto deadline = Clock::now() + options.limit;
  // run() ends bwrap's whole process group at the limit, and bwrap takes the
  // sandbox's processes with it (--die-with-parent, its own PID namespace).
  auto ran = quorvane_base::run(spec, {}, options.limit, bounds);
  if (!ran) {
    if (Clock::now() >= deadline && !ran.message().starts_with("Could not start ")) {
      return StepsError{StepsError::Kind::failed,
                        fmt::format("stopped after {} s, the time limit for Lean from outside the pack",
                                    quorvane_base::seconds_text(options.limit))};
    }
    return StepsError{StepsError::Kind::could_not_run, steps::start_failure_reason(ran.message())};
  }
  if (!ran->status.success()) return StepsError{StepsError::Kind::failed, steps::error_tail(ran->stderr_tail)};
  auto read = steps::read_steps(ran->stdout_bytes);
  if (!read) return StepsError{StepsError::Kind::unexpected_output, read.message()};
  read->millis = steps::whole_millis(Clock::now() - start);
  return std::move(*read);
}

}  // namespace quorvane_lean::sandbox
