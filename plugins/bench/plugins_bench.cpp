// The plug-in folder copy and the Python set-up beside what they stand for,
// measured in the same run:
//   - copy_tree of 20,000 small files, and of one tree of about 500 MiB,
//     beside `cp -r` of the same trees (goal: ratio at most 1.0);
//   - python_setup with an environment already made, beside the same pip
//     command run by hand (goal: ratio at most 1.05). Offline: pip installs
//     a wheel this program makes.
// Usage: plugins_bench [MiB of the large tree, default 499] [rounds, default 3]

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
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "plugins/python_env.hpp"
#include "plugins/registry.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace reg = quorvane_plugins::registry;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

double run(const fs::path& program, std::vector<std::string> args, quorvane_base::Environment env = {}) {
  quorvane_base::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.environment = env.empty() ? quorvane_base::process_environment() : std::move(env);
  const auto start = Clock::now();
  auto done = quorvane_base::run(spec, "", std::chrono::minutes(30));
  const double took = seconds_since(start);
  if (!done.ok() || !done->status.success()) {
    fmt::print(stderr, "{} failed: {}\n", program.string(), done.ok() ? done->stderr_tail : done.message());
    std::exit(1);
  }
  return took;
}

// The best of each, each into a fresh target.
void compare_copies(const std::string& what, const fs::path& source, const fs::path& scratch, int rounds) {
  double ours = 1e300;
  double cp = 1e300;
  // Which goes first alternates, so neither always meets the warmer cache.
  const auto ours_once = [&](int round) {
    const fs::path a = scratch / fmt::format("ours-{}", round);
    const auto start = Clock::now();
    reg::CopyCounters counters;
    auto copied = reg::copy_tree(source, a, counters);
    ours = std::min(ours, seconds_since(start));
    if (!copied.ok()) {
      fmt::print(stderr, "copy_tree: {}\n", copied.message());
      std::exit(1);
    }
    fs::remove_all(a);
  };
  for (int round = 0; round < 2 * rounds; ++round) {
    if (round % 2 == 0) ours_once(round);
    const fs::path b = scratch / fmt::format("cp-{}", round);
    cp = std::min(cp, run("/bin/cp", {"-r", source.string(), b.string()}));
    fs::remove_all(b);
    if (round % 2 == 1) ours_once(round);
  }
  fmt::print("copy_tree, {}: {:.3f} s; cp -r: {:.3f} s; ratio {:.2f} (goal <= 1.0)\n", what, ours, cp, ours / cp);
}

void make_wheel(const fs::path& folder) {
  const std::string script = R"(
import base64, hashlib, sys, zipfile
name, version, folder = "quorvane_bench_pkg", "1.0", sys.argv[1]
info = f"{name}-{version}.dist-info"
files = {f"{name}.py": "VALUE = 1\n",
         f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n",
         f"{info}/WHEEL": "Wheel-Version: 1.0\nGenerator: bench\nRoot-Is-Purelib: true\nTag: py3-none-any\n"}
record = [f"{p},sha256={base64.urlsafe_b64encode(hashlib.sha256(t.encode()).digest()).rstrip(b'=').decode()},{len(t)}"
          for p, t in files.items()] + [f"{info}/RECORD,,"]
files[f"{info}/RECORD"] = "\n".join(record) + "\n"
with zipfile.ZipFile(f"{folder}/{name}-{version}-py3-none-any.whl", "w") as whl:
    for p, t in files.items():
        whl.writestr(p, t)
)";
  fs::create_directories(folder);
  run("/usr/bin/python3", {"-I", "-c", script, folder.string()});
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const int large_mib = argc > 1 ? std::atoi(argv[1]) : 499;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-plugins-bench-");
  if (!made.ok()) {
    fmt::print(stderr, "{}\n", made.message());
    return 1;
  }
  const fs::path root = *made;

  const fs::path small = root / "small";
  for (int i = 0; i < 20000; ++i) write(small / fmt::format("d{}", i % 100) / fmt::format("f{}.txt", i), "some bytes\n");
  compare_copies("20,000 small files", small, root, rounds);
  fs::remove_all(small);

  const fs::path large = root / "large";
  const std::string chunk(std::size_t{1} << 20, 'x');
  fs::create_directories(large);
  for (int file = 0; file * 50 < large_mib; ++file) {
    std::ofstream sized(large / fmt::format("part{}.bin", file), std::ios::binary);
    for (int mib = file * 50; mib < std::min(large_mib, file * 50 + 50); ++mib) sized << chunk;
  }
  compare_copies(fmt::format("{} MiB in {} files", large_mib, (large_mib + 49) / 50), large, root, rounds);
  fs::remove_all(large);

  if (!fs::exists("/usr/bin/python3")) {
    fmt::print("python_setup: no /usr/bin/python3 here, skipped\n");
    return 0;
  }
  const fs::path wheels = root / "wheels";
  make_wheel(wheels);
  const fs::path plugin = root / "plugin";
  quorvane_plugins::Manifest manifest;
  manifest.id = "org.bench";
  manifest.tools.emplace();
  manifest.tools->command = {"python3"};
  manifest.tools->runtime = {{"requires", {"quorvane-bench-pkg"}}};
  reg::PythonOptions options;
  options.environment["PIP_NO_INDEX"] = "1";
  options.environment["PIP_FIND_LINKS"] = wheels.string();
  // The environment is made once, outside the measurement.
  if (auto first = reg::python_setup(plugin, manifest, "/usr/bin/python3", options); !first.ok()) {
    fmt::print(stderr, "python_setup: {}\n", first.message());
    return 1;
  }
  double ours = 1e300;
  double by_hand = 1e300;
  const auto ours_once = [&] {
    const auto start = Clock::now();
    auto again = reg::python_setup(plugin, manifest, "/usr/bin/python3", options);
    if (!again.ok()) std::exit(1);
    ours = std::min(ours, seconds_since(start));
  };
  for (int round = 0; round < 2 * rounds; ++round) {
    if (round % 2 == 0) ours_once();
    by_hand = std::min(by_hand, run(reg::venv_python(plugin),
                                    {"-I", "-m", "pip", "install", "--disable-pip-version-check", "--no-input",
                                     "--only-binary=:all:", "quorvane-bench-pkg"},
                                    options.environment));
    if (round % 2 == 1) ours_once();
  }
  fmt::print("python_setup: {:.3f} s; the same pip command by hand: {:.3f} s; ratio {:.2f} (goal <= 1.05)\n", ours,
             by_hand, ours / by_hand);
  fs::remove_all(root);
  return 0;
}
