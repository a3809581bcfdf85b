// The whole set-up from an empty data folder through the real download and
// unpack: the release host double serves an archive made here by Debian's tar
// and zstd, whose `lake` is the fake.

#include "lean/release_fetcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/sha256.hpp"
#include "lean/install_plan.hpp"
#include "lean/setup.hpp"
#include "lean/tests/setup_fixture.hpp"
#include "release_server.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_fakes::ReleaseServer;

// A host serving "{LEAN_TAG}/lean-4.35.0-linux.tar.zst": one top folder with
// `bin/lake`, a copy of the fake.
struct ReleaseHost {
  testing::SetupFixture f;
  fs::path fixtures = f.root() / "host";
  fs::path archive = fixtures / std::string(LEAN_TAG) / "lean-4.35.0-linux.tar.zst";
  std::string digest;

  ReleaseHost() {
    const fs::path tree = f.root() / "tree/lean-4.35.0-linux";
    fs::create_directories(tree / "bin");
    fs::copy_file(QUORVANE_FAKE_LAKE, tree / "bin/lake");
    fs::create_directories(archive.parent_path());
    const std::string command = fmt::format("tar -I zstd -cf '{}' -C '{}' lean-4.35.0-linux", archive.string(),
                                            tree.parent_path().string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("tar could not make the archive");
    digest = quorvane_base::sha256_file_hex(archive).value();
  }

  SetupResult run(ReleaseFetcher& fetcher, std::vector<SetupProgress>& seen) {
    Cancel cancel;
    RunOptions options;
    options.fetcher = &fetcher;
    options.environment["QUORVANE_FAKE_LAKE_LOG"] = f.log().string();
    options.times = RunTimes{50ms, 300ms, 300ms};
    const Plan plan = Plan::make(f.data(), "college-demo", f.pack_source(), f.reader_source(), f.root() / "elan");
    return install::run(plan, cancel, [&](const SetupProgress& p) { seen.push_back(p); }, options);
  }
};

TEST(ReleaseFetcher, sets_lean_up_from_the_release_host_on_an_empty_data_folder) {
  ReleaseHost host;
  ReleaseServer server(host.fixtures);
  ReleaseFetcher fetcher({.release_base = server.base(), .sha256 = host.digest, .client = {}});
  std::vector<SetupProgress> seen;
  auto result = host.run(fetcher, seen);
  ASSERT_TRUE(std::holds_alternative<SetupDone>(result))
      << std::get<SetupFailure>(result).message;

  EXPECT_TRUE(fs::is_regular_file(host.f.toolchain() / "bin/lake"));
  EXPECT_EQ(fs::status(host.f.toolchain() / "bin/lake").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(host.f.data() / "lean/downloads/lean-4.35.0-linux.tar.zst"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().step, Step::Download);
  bool unpacked = false;
  for (const auto& p : seen) unpacked = unpacked || p.step == Step::Unpack;
  EXPECT_TRUE(unpacked);
  const auto log = server.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().target, fmt::format("/{}/lean-4.35.0-linux.tar.zst", LEAN_TAG));
}

TEST(ReleaseFetcher, an_archive_that_is_not_the_pinned_one_is_never_unpacked) {
  ReleaseHost host;
  ReleaseServer server(host.fixtures);
  ReleaseFetcher fetcher({.release_base = server.base(), .sha256 = std::string(64, '0'), .client = {}});
  std::vector<SetupProgress> seen;
  auto result = host.run(fetcher, seen);
  ASSERT_TRUE(std::holds_alternative<SetupFailure>(result));
  EXPECT_EQ(std::get<SetupFailure>(result).step, Step::Download);
  EXPECT_FALSE(fs::exists(host.f.toolchain()));
  EXPECT_FALSE(fs::exists(host.f.data() / "lean/downloads/lean-4.35.0-linux.tar.zst"));
}

}  // namespace
}  // namespace quorvane_lean::install
