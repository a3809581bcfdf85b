// A set-up killed with SIGKILL at any moment and run again ends in the same
// tree as one that was never interrupted.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/child_process.hpp"
#include "base/sha256.hpp"
#include "lean/install_run.hpp"
#include "lean/tests/setup_fixture.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every regular file under `folder` with its digest, by relative name.
std::map<std::string, std::string> manifest(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    files[fs::relative(entry.path(), folder).string()] = *quorvane_base::sha256_file_hex(entry.path());
  }
  return files;
}

SetupResult run_in(const fs::path& data, const fs::path& resources) {
  const Plan plan = Plan::make(data, "college-demo", resources / "packs/college-demo", resources / "lean/Quorvane",
                               std::nullopt);
  Cancel cancel;
  RunOptions options;
  options.times = RunTimes{20ms, 200ms, 200ms};
  return run(plan, cancel, [](const SetupProgress&) {}, options);
}

// Run by the test below in a process of its own, which it then kills.
TEST(InstallConvergence, DISABLED_runs_a_set_up_for_the_killing_test) {
  const char* data = ::getenv("QUORVANE_CONVERGE_DATA");
  const char* resources = ::getenv("QUORVANE_CONVERGE_RESOURCES");
  ASSERT_TRUE(data && resources);
  (void)run_in(data, resources);
}

// Starts the helper above on `fixture`'s folders.
quorvane_base::Result<quorvane_base::Child> start_helper(const testing::SetupFixture& fixture) {
  quorvane_base::ProcessSpec spec;
  spec.program = "/proc/self/exe";
  spec.args = {"--gtest_also_run_disabled_tests",
               "--gtest_filter=InstallConvergence.DISABLED_runs_a_set_up_for_the_killing_test"};
  spec.environment = quorvane_base::process_environment();
  spec.environment["QUORVANE_CONVERGE_DATA"] = fixture.data().string();
  spec.environment["QUORVANE_CONVERGE_RESOURCES"] = fixture.resources().string();
  spec.stdout_mode = quorvane_base::StreamMode::null;
  spec.stderr_mode = quorvane_base::StreamMode::null;
  return quorvane_base::Child::spawn(spec);
}

TEST(InstallConvergence, a_set_up_killed_at_random_points_converges_to_a_clean_install) {
  // A clean install by the helper, timed from its start to its end.
  testing::SetupFixture clean;
  clean.place_toolchain();
  const auto began = std::chrono::steady_clock::now();
  auto whole = start_helper(clean);
  ASSERT_TRUE(whole.ok()) << whole.message();
  ASSERT_TRUE(whole->wait_for(60s).ok());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  const auto expected = manifest(clean.data());
  ASSERT_TRUE(expected.contains("lean/quorvane/.lake/build/bin/quorvane-steps"));

  testing::SetupFixture killed;
  killed.place_toolchain();
  std::mt19937 random(20);
  std::uniform_int_distribution<int> at(0, static_cast<int>(took.count()));
  for (int round = 0; round < 12; ++round) {
    auto child = start_helper(killed);
    ASSERT_TRUE(child.ok()) << child.message();
    std::this_thread::sleep_for(std::chrono::milliseconds(at(random)));
    ::kill(child->pid(), SIGKILL);
    (void)child->wait_for(10s);
  }
  ASSERT_TRUE(std::holds_alternative<SetupDone>(run_in(killed.data(), killed.resources())));
  EXPECT_EQ(manifest(killed.data()), expected);
}

}  // namespace
}  // namespace quorvane_lean::install
