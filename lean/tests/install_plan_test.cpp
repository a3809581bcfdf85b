#include "lean/install_plan.hpp"

#include <gtest/gtest.h>

#include "lean/setup.hpp"
#include "lean/sync.hpp"
#include "lean/tests/setup_fixture.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
using copies::Kind;
using testing::put;

// A data folder set up completely from the fixture's sources.
void set_up_everything(testing::SetupFixture& f) {
  f.place_toolchain();
  auto every = [](std::string_view) { return true; };
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(sync(f.pack_source(), f.workspace(), Kind::Pack, every)));
  put(f.workspace() / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean", "");
  ASSERT_FALSE(mark_built(f.workspace(), Kind::Pack));
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(sync(f.reader_source(), f.reader_copy(), Kind::Reader, every)));
  put(f.reader_copy() / ".lake/build/bin/quorvane-steps", "");
  ASSERT_FALSE(mark_built(f.reader_copy(), Kind::Reader));
}

TEST(InstallPlan, decides_which_steps_remain_from_the_data_folder) {
  using S = Step;
  struct Case {
    const char* what;
    std::function<void(testing::SetupFixture&)> arrange;
    Todo todo;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing set up", [](auto&) {}, {true, true, true, true, true},
       {S::Download, S::Unpack, S::Copy, S::Mathlib, S::Reader}},
      {"elan's toolchain of the tag",
       [](auto& f) { fs::create_directories(f.root() / "elan/toolchains/leanprover--lean4---v4.35.0/bin"); },
       {false, true, true, true, true}, {S::Copy, S::Mathlib, S::Reader}},
      {"everything in place", [](auto& f) { set_up_everything(f); }, {}, {}},
      {"the pack's pin changed",
       [](auto& f) {
         set_up_everything(f);
         put(f.pack_source() / "lean-toolchain", "leanprover/lean4:v4.35.0");
       },
       {false, false, true, false, false}, {S::Mathlib}},
      {"a lesson file changed",
       [](auto& f) {
         set_up_everything(f);
         put(f.pack_source() / "CollegeDemo/Intro.lean", "changed");
       },
       {false, true, false, false, false}, {S::Copy}},
      {"a reader table changed",
       [](auto& f) {
         set_up_everything(f);
         put(f.reader_source() / "Quorvane/tables.json", "[]");
       },
       {false, false, false, true, false}, {S::Reader}},
      {"a reader Lean file changed",
       [](auto& f) {
         set_up_everything(f);
         put(f.reader_source() / "Quorvane/Steps.lean", "def steps := 2\n");
       },
       {false, false, false, true, true}, {S::Reader}},
      {"the reader's copy missing",
       [](auto& f) {
         set_up_everything(f);
         fs::remove_all(f.reader_copy());
       },
       {false, false, false, true, true}, {S::Reader}},
      {"unreadable pack sources, Mathlib built",
       [](auto& f) {
         set_up_everything(f);
         fs::remove_all(f.pack_source());
       },
       {false, true, false, false, false}, {S::Copy}},
      {"unreadable pack sources, no Mathlib",
       [](auto& f) {
         f.place_toolchain();
         fs::remove_all(f.pack_source());
       },
       {false, true, true, true, true}, {S::Copy, S::Mathlib, S::Reader}},
  };
  for (const auto& c : cases) {
    testing::SetupFixture f;
    c.arrange(f);
    const Plan plan = Plan::make(f.data(), "college-demo", f.pack_source(), f.reader_source(), f.root() / "elan");
    EXPECT_EQ(plan.todo(), c.todo) << c.what;
    EXPECT_EQ(plan.todo().steps(), c.steps) << c.what;
  }
}

TEST(InstallPlan, knows_this_computers_archive_and_the_pause) {
  testing::SetupFixture f;
  const Plan plan = Plan::make(f.data(), "college-demo", f.pack_source(), f.reader_source(), std::nullopt);
  EXPECT_FALSE(plan.toolchain);
  ASSERT_TRUE(plan.fetch);
  EXPECT_EQ(plan.fetch->file, setup::archive_for(setup::platform_key())->file);
  EXPECT_EQ(plan.pause, std::chrono::seconds(3));
  EXPECT_EQ(plan.pack_copy(), f.data() / "lean/packs/college-demo");
}

}  // namespace
}  // namespace quorvane_lean::install
