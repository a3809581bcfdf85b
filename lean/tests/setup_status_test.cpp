/*
 * Checks the set-up report against a real folder tree: which parts are ready, how much is still to
 * fetch, and the sentence that says why a part has to be renewed. Each case starts from a fresh
 * SetupFixture, usually brings it to the finished state with set_up_everything, and then disturbs
 * one thing in the sources, the copies or their records. status() is asked once the folders are
 * arranged, and summary() flattens its answer into lines that a table can compare.
 */
#include "lean/setup_status.hpp"

#include <gtest/gtest.h>

#include "lean/install_plan.hpp"
#include "lean/sync.hpp"
#include "lean/tests/setup_fixture.hpp"

namespace quorvane_lean::setup {
namespace {

namespace fs = std::filesystem;
using copies::Kind;
using testing::put;

// Brings the fixture to the state after a complete set-up, with empty files in place of what was
// fetched or built. It returns void because the ASSERT macros need that; a failed one leaves this
// function but not the calling test.
void set_up_everything(testing::SetupFixture& f) {
  f.place_toolchain();
  auto every = [](std::string_view) { return true; };
  // sync answers a variant, and the number in it means success. The copy has to exist before
  // mark_built, which records the fetch or build as done for it.
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(install::sync(f.pack_source(), f.workspace(), Kind::Pack, every)));
  put(f.workspace() / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean", "");
  // mark_built gives back something only when it fails, hence ASSERT_FALSE for success.
  ASSERT_FALSE(install::mark_built(f.workspace(), Kind::Pack));
  ASSERT_TRUE(
      std::holds_alternative<std::uint64_t>(install::sync(f.reader_source(), f.reader_copy(), Kind::Reader, every)));
  put(f.reader_copy() / ".lake/build/bin/quorvane-steps", "");
  ASSERT_FALSE(install::mark_built(f.reader_copy(), Kind::Reader));
}

// Each part as "id ready diskMb note".
std::vector<std::string> summary(const SetupStatus& status) {
  std::vector<std::string> lines;
  for (const auto& p : status.parts) {
    lines.push_back(p.id + (p.ready ? " ready " : " missing ") + std::to_string(p.disk_mb) +
                    (p.update ? " " + *p.update : ""));
  }
  // The totals cover what is still to be done, download before disk. With nothing set up the disk
  // figure is 2910 + 0 + 7690 + 220 = 10820; ready parts keep their size in their own line but add
  // nothing here.
  lines.push_back("totals " + std::to_string(status.download_mb) + " " + std::to_string(status.disk_mb));
  return lines;
}

TEST(SetupStatus, tells_each_part_and_what_this_version_changed) {
  struct Case {
    const char* what;
    std::function<void(testing::SetupFixture&)> arrange;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing set up", [](auto&) {},
       {"toolchain missing 2910", "pack missing 0", "mathlib missing 7690", "reader missing 220", "totals 1054 10820"}},
      {"everything set up", [](auto& f) { set_up_everything(f); },
       {"toolchain ready 2910", "pack ready 0", "mathlib ready 7690", "reader ready 220", "totals 0 0"}},
      {"the pack's pin changed",
       [](auto& f) {
         set_up_everything(f);
         // The text differs from the fixture's only by the missing final newline. The version is
         // the same, so the toolchain stays ready, yet the pin file counts as changed and Mathlib
         // is to be fetched again.
         put(f.pack_source() / "lean-toolchain", "leanprover/lean4:v4.35.0");
       },
       {"toolchain ready 2910", "pack ready 0",
        "mathlib missing 460 This version of the app pins another Mathlib (it changed the pack's lean-toolchain). "
        "Fetched again with Mathlib's cache.",
        "reader ready 220", "totals 460 460"}},
      {"both pins and a lesson changed",
       [](auto& f) {
         set_up_everything(f);
         // Changes are told apart by file: the two pin files are charged to Mathlib, the lesson to
         // the pack. Neither note mentions the other's files.
         put(f.pack_source() / "lean-toolchain", "leanprover/lean4:v4.35.0");
         put(f.pack_source() / "lake-manifest.json", "{}");
         put(f.pack_source() / "CollegeDemo/Intro.lean", "changed");
       },
       {"toolchain ready 2910",
        "pack missing 0 This version of the app changed 1 file: CollegeDemo/Intro.lean. Copied again; nothing to "
        "download.",
        "mathlib missing 460 This version of the app pins another Mathlib (it changed the pack's lake-manifest.json "
        "and lean-toolchain). Fetched again with Mathlib's cache.",
        "reader ready 220", "totals 460 460"}},
      {"a fetch that never finished",
       [](auto& f) {
         set_up_everything(f);
         copies::Record record = *copies::Record::read(f.workspace());
         // Leaves the copy as a fetch that broke off would: the files and the record are there,
         // but no finished run is noted. Mathlib then counts as missing although its olean exists.
         record.ran_on.reset();
         ASSERT_FALSE(record.write(f.workspace()));
       },
       {"toolchain ready 2910", "pack ready 0",
        "mathlib missing 460 Its last fetch did not finish. Fetched again with Mathlib's cache.", "reader ready 220",
        "totals 460 460"}},
      {"the reader's Lean and a table changed",
       [](auto& f) {
         set_up_everything(f);
         // One changed Lean file is enough to require a new build, and the table is then listed
         // with it. Tables alone, as in the next case, are just copied again.
         put(f.reader_source() / "Quorvane/Steps.lean", "def steps := 2\n");
         put(f.reader_source() / "Quorvane/tables.json", "[]");
       },
       {"toolchain ready 2910", "pack ready 0", "mathlib ready 7690",
        "reader missing 0 This version of the app changed its Lean, 2 files: Quorvane/Steps.lean and "
        "Quorvane/tables.json. Copied and built again here; nothing to download.",
        "totals 0 0"}},
      {"only a reader table changed",
       [](auto& f) {
         set_up_everything(f);
         // This file is new in the source, so an added file counts as a change just like an edited
         // one.
         put(f.reader_source() / "Quorvane/more.json", "[]");
       },
       {"toolchain ready 2910", "pack ready 0", "mathlib ready 7690",
        "reader missing 0 This version of the app changed its tables, 1 file: Quorvane/more.json. Copied again; "
        "nothing to download.",
        "totals 0 0"}},
      {"a reader build recorded for other sources",
       [](auto& f) {
         set_up_everything(f);
         copies::Record record = *copies::Record::read(f.reader_copy());
         // `ran_on` is set here, not absent as in the fetch case, and the built program exists;
         // the build still counts as unfinished because the record does not belong to these
         // sources.
         record.ran_on = std::string(64, '0');
         ASSERT_FALSE(record.write(f.reader_copy()));
       },
       {"toolchain ready 2910", "pack ready 0", "mathlib ready 7690",
        "reader missing 0 Its last build did not finish. Built again here; nothing to download.", "totals 0 0"}},
      {"a workspace without a lakefile",
       [](auto& f) {
         set_up_everything(f);
         // The pack is missing without a note, since the app's sources did not change. Mathlib
         // lies in the same workspace and stays ready.
         fs::remove(f.workspace() / "lakefile.toml");
       },
       {"toolchain ready 2910", "pack missing 0", "mathlib ready 7690", "reader ready 220", "totals 0 0"}},
  };
  for (const auto& c : cases) {
    testing::SetupFixture f;
    c.arrange(f);
    // The fixture never creates the elan folder, so a ready toolchain can come only from the data
    // folder.
    const auto answer = status("college-demo", std::nullopt, f.data(), f.root() / "elan", std::nullopt,
                               PackSources{f.pack_source(), f.reader_source()});
    EXPECT_EQ(summary(answer), c.expected) << c.what;
    EXPECT_EQ(answer.source, "app-data");
    EXPECT_EQ(answer.workspace, f.workspace());
  }
}

TEST(SetupStatus, without_sources_tells_only_what_is_on_disk) {
  testing::SetupFixture f;
  set_up_everything(f);
  // This edit must go unreported: without PackSources there is nothing to compare the copy with,
  // so the pack stays ready.
  put(f.pack_source() / "CollegeDemo/Intro.lean", "changed");
  const auto answer = status("college-demo", std::nullopt, f.data(), std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(summary(answer),
            (std::vector<std::string>{"toolchain ready 2910", "pack ready 0", "mathlib ready 7690", "reader ready 220",
                                      "totals 0 0"}));
  // Parts come in a fixed order, toolchain, pack, Mathlib and reader, and the indexes here rely on
  // it.
  EXPECT_EQ(answer.parts[0].at, f.toolchain());
  EXPECT_EQ(answer.parts[2].at, f.workspace() / ".lake/packages/mathlib");
  EXPECT_EQ(answer.parts[3].at, f.reader_copy() / ".lake/build/bin/quorvane-steps");
  EXPECT_EQ(answer.parts[2].title, "Mathlib for Lean v4.35.0, prebuilt");
}

}  // namespace
}  // namespace quorvane_lean::setup
