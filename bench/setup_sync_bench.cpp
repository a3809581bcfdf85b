// The set-up's file work beside the shell tools doing the same, in one run:
//
//   1. `sync` of a generated 2,000-file pack into an empty copy, beside
//      `cp -r` of the pack followed by `sha256sum` of the copied files;
//   2. the set-up status with nothing changed (it hashes both sources and
//      reads both copy records), beside `sha256sum` of both sources.
//
// Each figure is the median of several runs; the ratio is ours over the
// reference. Run: setup_sync_bench [runs]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/paths.hpp"
#include "lean/copies.hpp"
#include "lean/setup.hpp"
#include "lean/setup_status.hpp"
#include "lean/sync.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvane_lean::copies::Kind;

namespace {

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A Lake project of `files` Lean files of a few kilobytes, in folders of 50.
void make_project(const fs::path& root, int files) {
  put(root / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
  put(root / "lakefile.toml", "name = \"bench\"\n");
  put(root / "lake-manifest.json", R"({"version":7,"packages":[]})");
  for (int i = 0; i < files; ++i) {
    std::string text;
    const int lines = 40 + (i * 37) % 120;
    for (int line = 0; line < lines; ++line) {
      text += fmt::format("theorem t{}_{} (a b : Nat) : a + b = b + a := Nat.add_comm a b\n", i, line);
    }
    put(root / fmt::format("Lessons{}", i / 50) / fmt::format("Lesson{}.lean", i), text);
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::exit(1);
  }
  return seconds(Clock::now() - start);
}

std::string quoted(const fs::path& path) { return fmt::format("'{}'", path.string()); }

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  auto scratch = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "setup-sync-bench-");
  if (!scratch) {
    fmt::print(stderr, "{}\n", scratch.message());
    return 1;
  }
  const fs::path root = *scratch;
  const fs::path pack = root / "resources/packs/bench";
  const fs::path reader = root / "resources/lean/Quorvane";
  make_project(pack, 2000);
  make_project(reader, 60);
  auto every = [](std::string_view) { return true; };

  // 1. A first sync into an empty copy.
  std::vector<double> ours, reference;
  for (int run = 0; run < runs; ++run) {
    const fs::path copy = root / "copy";
    fs::remove_all(copy);
    auto start = Clock::now();
    auto synced = quorvane_lean::install::sync(pack, copy, Kind::Pack, every);
    ours.push_back(seconds(Clock::now() - start));
    if (!std::holds_alternative<std::uint64_t>(synced)) {
      fmt::print(stderr, "{}\n", std::get<quorvane_lean::install::InstallError>(synced).text());
      return 1;
    }
    const fs::path ref = root / "ref";
    fs::remove_all(ref);
    reference.push_back(timed_shell(fmt::format(
        "cp -r {} {} && cd {} && find . -type f -print0 | xargs -0 sha256sum > /dev/null", quoted(pack),
        quoted(ref), quoted(ref))));
  }
  const double sync_ours = median(ours), sync_ref = median(reference);
  fmt::print("sync of 2,000 files into an empty copy: {:.1f} ms; cp -r and sha256sum: {:.1f} ms; ratio {:.2f}\n",
             sync_ours * 1e3, sync_ref * 1e3, sync_ours / sync_ref);

  // 2. The status of a set-up with nothing changed.
  const fs::path data = root / "data";
  fs::create_directories(data / "lean/toolchains/v4.35.0/bin");
  const fs::path workspace = quorvane_lean::setup::app_workspace(data, "bench");
  (void)quorvane_lean::install::sync(pack, workspace, Kind::Pack, every);
  put(workspace / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean", "");
  (void)quorvane_lean::install::mark_built(workspace, Kind::Pack);
  (void)quorvane_lean::install::sync(reader, data / "lean/quorvane", Kind::Reader, every);
  put(quorvane_lean::setup::own_reader(data), "");
  (void)quorvane_lean::install::mark_built(data / "lean/quorvane", Kind::Reader);
  ours.clear();
  reference.clear();
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto status = quorvane_lean::setup::status("bench", std::nullopt, data, std::nullopt, std::nullopt,
                                               quorvane_lean::setup::PackSources{pack, reader});
    ours.push_back(seconds(Clock::now() - start));
    if (status.download_mb != 0 || status.disk_mb != 0) {
      fmt::print(stderr, "the status found something to do\n");
      return 1;
    }
    reference.push_back(timed_shell(fmt::format("find {} {} -type f -print0 | xargs -0 sha256sum > /dev/null",
                                                quoted(pack), quoted(reader))));
  }
  const double status_ours = median(ours), status_ref = median(reference);
  fmt::print("set-up status, nothing changed: {:.1f} ms; sha256sum of both sources: {:.1f} ms; ratio {:.2f}\n",
             status_ours * 1e3, status_ref * 1e3, status_ours / status_ref);

  fs::remove_all(root);
  return 0;
}
