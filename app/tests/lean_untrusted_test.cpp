// `lean_check_untrusted`'s body with the fake toolchain in a temporary data
// folder, under the real bwrap and the launcher built beside the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/lean_untrusted.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::entries;
using quorvane_base::testing::write_text;

TEST(LeanCheckUntrusted, answers_the_sandboxed_run_of_the_reader) {
  // The tests live one folder below the program and its launcher.
  const fs::path launcher = quorvane_base::executable_dir()->parent_path() / "quorvane-sandbox";
  if (!fs::exists(launcher) || !fs::exists("/usr/bin/bwrap")) GTEST_SKIP() << "no launcher or bwrap";
  ASSERT_FALSE(quorvane_base::data_dir_cell().has_value());
  quorvane_base::testing::TempFolder folder;
  ::setenv("HOME", folder.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  ::setenv("ELAN_HOME", (folder / "elan").c_str(), 1);
  fs::create_directories(folder / "tmp");
  const char* old_tmpdir = ::getenv("TMPDIR");
  const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);

  const fs::path data = folder / "xdg/org.quorvane.desktop";
  fs::create_directories(data / "lean/toolchains/v4.35.0/bin");
  fs::create_symlink(QUORVANE_FAKE_LAKE, data / "lean/toolchains/v4.35.0/bin/lake");
  const fs::path workspace = data / "lean/packs/college-demo";
  fs::create_directories(workspace / ".lake/packages/mathlib/.lake/build/lib/lean");
  write_text(workspace / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean", "");
  write_text(workspace / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
  const fs::path reader = data / "lean/quorvane/.lake/build/bin/quorvane-steps";
  fs::create_directories(reader.parent_path());
  fs::copy_file(QUORVANE_FAKE_LAKE, reader);

  auto answered = lean_check_untrusted("packs/college-demo", "theorem t : True := trivial\n", launcher);
  ASSERT_TRUE(answered) << answered.message();
  EXPECT_THAT(*answered, ::testing::StartsWith(R"({"steps":[{"line":1,"col":0,"endLine":1,"endCol":3,"tactic":"rfl")"));
  auto failed = lean_check_untrusted("packs/college-demo", "--! stderr no\n--! fail 1\n", launcher);
  EXPECT_EQ(failed.ok() ? "" : failed.message(), "the steps tool failed: no");
  EXPECT_EQ(entries(folder / "tmp"), std::set<std::string>{});

  if (saved.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace quorvane_lib
