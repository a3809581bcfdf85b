// Two costs of Lean from outside the packs, each beside a reference measured
// in the same run:
//
//  1. An untrusted run (bwrap, the launcher's Landlock rules, the cleared
//     environment, the scratch folder) of the fake reader tool on a tiny text,
//     beside the same reader run bare on the same file. Goal: at most 20 ms
//     added.
//  2. Reading and writing a 10 MB steps document with the strict record
//     reader and writer, beside nlohmann's untyped parse and dump of the same
//     bytes. Goal: a ratio of at most 1.
//
// Both are timed over several rounds, taking turns; the best round counts.
//
//   sandbox_bench FAKE_LAKE LAUNCHER [rounds]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "lean/steps_record.hpp"
#include "lean/untrusted.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millis_of(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double time_once(F&& f) {
  const auto start = Clock::now();
  f();
  return millis_of(Clock::now() - start);
}

// A steps document of about `bytes` bytes: steps with goals and hypotheses.
std::string big_document(std::size_t bytes) {
  nlohmann::json hyp = {{"names", {"h", "k"}}, {"namesTeX", "h, k"}, {"type", "a + b = b + a"},
                        {"typeTeX", "a + b = b + a"}, {"isProp", true}};
  nlohmann::json goal = {{"case?", "succ"}, {"hyps", {hyp, hyp, hyp}}, {"target", "n + 1 = 1 + n"},
                         {"targetTeX", "n + 1 = 1 + n"}, {"targetStatement", {{"binders", nlohmann::json::array()}, {"isProp", true}}}};
  nlohmann::json step = {{"line", 3}, {"col", 2}, {"endLine", 3}, {"endCol", 14}, {"tactic", "simp [Nat.add_comm]"},
                         {"kind", "tactic"}, {"goalsBefore", {goal}}, {"goalsAfter", {goal}}, {"parent", 0},
                         {"uses", {"Nat.add_comm"}}, {"chain", nlohmann::json::array()}, {"how", {{"kind", "simp"}}}};
  const std::string one = step.dump();
  std::string text = R"({"steps":[)";
  while (text.size() < bytes) {
    if (text.back() != '[') text += ',';
    text += one;
  }
  text += R"(],"messages":[],"millis":0})";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  if (argc < 3) {
    std::fprintf(stderr, "usage: sandbox_bench FAKE_LAKE LAUNCHER [rounds]\n");
    return 64;
  }
  const fs::path fake = fs::absolute(argv[1]);
  const fs::path launcher = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;

  auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-sandbox-bench-");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.message().c_str());
    return 1;
  }
  const fs::path root = *made;
  for (const char* sub : {"home", "elan", "tmp", "toolchain/bin", "workspace", "quorvane/.lake/build/bin"}) {
    fs::create_directories(root / sub);
  }
  fs::create_symlink(fake, root / "toolchain/bin/lake");
  const fs::path reader = root / "quorvane/.lake/build/bin/quorvane-steps";
  fs::copy_file(fake, reader);
  std::ofstream(root / "draft.lean") << "theorem t : True := trivial\n";
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("ELAN_HOME", (root / "elan").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

  quorvane_base::ProcessSpec bare;
  bare.program = reader;
  bare.args = {(root / "draft.lean").string()};
  bare.working_dir = root / "workspace";
  bare.environment = {{"HOME", (root / "home").string()}, {"LANG", "en_US.UTF-8"}};
  const quorvane_lean::sandbox::UntrustedOptions options{launcher};
  auto untrusted = [&] {
    auto outcome = quorvane_lean::sandbox::untrusted_steps_with(root / "workspace", root / "toolchain/bin/lake", reader,
                                                               "theorem t : True := trivial\n", {}, options);
    if (std::holds_alternative<quorvane_lean::steps::StepsError>(outcome)) {
      std::fprintf(stderr, "untrusted run failed: %s\n",
                   std::get<quorvane_lean::steps::StepsError>(outcome).text().c_str());
      std::exit(1);
    }
  };
  untrusted();  // fills the Lake variables, as every run but a process's first finds them
  double best_bare = 1e9, best_untrusted = 1e9;
  for (int i = 0; i < rounds; ++i) {
    best_bare = std::min(best_bare, time_once([&] { (void)quorvane_base::run(bare, {}, std::chrono::seconds(60)); }));
    best_untrusted = std::min(best_untrusted, time_once(untrusted));
  }
  fmt::print("untrusted run: {:.2f} ms, bare run: {:.2f} ms, added {:.2f} ms (goal <= 20 ms), ratio {:.2f}\n",
             best_untrusted, best_bare, best_untrusted - best_bare, best_untrusted / best_bare);

  const std::string document = big_document(10'000'000);
  double best_records = 1e9, best_untyped = 1e9;
  std::size_t sink = 0;
  for (int i = 0; i < rounds; ++i) {
    best_records = std::min(best_records, time_once([&] {
                              auto read = quorvane_lean::steps::read_steps(document);
                              sink += read ? quorvane_lean::steps::write_steps(*read).size() : 0;
                            }));
    best_untyped = std::min(best_untyped, time_once([&] { sink += nlohmann::json::parse(document).dump().size(); }));
  }
  fmt::print("10 MB steps document read and written: {:.1f} ms, nlohmann parse and dump: {:.1f} ms, ratio {:.2f} "
             "(goal <= 1) [{}]\n",
             best_records, best_untyped, best_records / best_untyped, sink % 10);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
