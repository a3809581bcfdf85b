#include "lean/index_build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "base/child_process.hpp"
#include "base/duration_text.hpp"
#include "base/environment.hpp"
#include "base/errno_text.hpp"
#include "base/json.hpp"
#include "lean/index.hpp"
#include "lean/text.hpp"

namespace quorvane_lean::search {

namespace fs = std::filesystem;
using steps::StepsError;
using Clock = std::chrono::steady_clock;

namespace {

// Numbers this process's builds, for their temporary files' names.
std::atomic<std::uint64_t> build_counter{0};

// The count is one small object; more output than this is not one.
constexpr std::size_t kCountBound = std::size_t{1} << 20;
// Standard error is kept whole for the message, up to this much.
constexpr std::size_t kErrorBound = std::size_t{8} << 20;

// Flushes a file's or folder's contents to disk; false on failure.
bool sync_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

quorvane_base::Result<std::uint64_t> read_count(std::string_view text) {
  auto value = quorvane_base::parse_json_strict(text);
  if (!value) return value.error();
  if (!value->is_object()) return quorvane_base::fail("the count must be an object");
  const auto found = value->find("declarations");
  if (found == value->end()) return quorvane_base::fail("missing key declarations");
  if (!found->is_number_unsigned() && !(found->is_number_integer() && found->get<std::int64_t>() >= 0))
    return quorvane_base::fail("declarations must be an unsigned integer");
  return found->get<std::uint64_t>();
}

BuildOutcome build(const fs::path& project, const fs::path& lake, const fs::path& reader, std::string_view root,
                   std::chrono::milliseconds limit) {
  struct stat info {};
  if (::stat(reader.c_str(), &info) != 0) return StepsError{StepsError::Kind::not_built, reader.string()};
  const fs::path target = index_path(project);
  std::error_code made;
  fs::create_directories(target.parent_path(), made);
  if (made) return StepsError{StepsError::Kind::could_not_run, made.message()};

  std::lock_guard one(steps::ONE_AT_A_TIME);
  // The tool writes beside the index; only a finished, counted file is
  // moved over it, so a failed build never leaves half an index behind.
  const fs::path building = target.parent_path() / fmt::format("{}.{}-{}.building", target.filename().string(),
                                                                  ::getpid(), build_counter.fetch_add(1));
  struct Removal {
    const fs::path& path;
    bool keep = false;
    ~Removal() {
      std::error_code ignored;
      if (!keep) fs::remove(path, ignored);
    }
  } removal{building};

  quorvane_base::ProcessSpec spec;
  spec.program = lake;
  spec.args = {"env", reader.string(), "--index", building.string(), std::string(root)};
  spec.working_dir = project;
  spec.environment = quorvane_base::process_environment();
  quorvane_base::RunLimits bounds;
  bounds.stdout_max_bytes = kCountBound;
  bounds.stderr_tail_bytes = kErrorBound;
  bounds.stderr_tail_lines = SIZE_MAX;
  const auto deadline = Clock::now() + limit;
  // run() ends the tool's whole process group when the limit passes.
  auto ran = quorvane_base::run(spec, {}, limit, bounds);
  if (!ran) {
    if (Clock::now() >= deadline && !ran.message().starts_with("Could not start "))
      return StepsError{StepsError::Kind::failed, fmt::format("stopped after {} s", quorvane_base::seconds_text(limit))};
    return StepsError{StepsError::Kind::could_not_run, steps::start_failure_reason(ran.message())};
  }
  if (!ran->status.success()) return StepsError{StepsError::Kind::failed, text::valid_utf8(ran->stderr_tail)};
  if (ran->stdout_truncated)
    return StepsError{StepsError::Kind::unexpected_output, fmt::format("more than {} MiB of output", kCountBound >> 20)};
  auto count = read_count(ran->stdout_bytes);
  if (!count) return StepsError{StepsError::Kind::unexpected_output, count.message()};
  if (!sync_path(building, O_RDONLY))
    return StepsError{StepsError::Kind::unexpected_output,
                      fmt::format("the tool wrote no index at {}: {}", building.string(), quorvane_base::errno_text(errno))};
  if (std::rename(building.c_str(), target.c_str()) != 0)
    return StepsError{StepsError::Kind::could_not_run, quorvane_base::errno_text(errno)};
  removal.keep = true;
  (void)sync_path(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return *count;
}

}  // namespace quorvane_lean::search
