#include "lean/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_lean::setup {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::TempFolder;
using quorvane_base::testing::write_text;

const std::string kNoLean =
    "Lean is not set up on this computer yet: no Lean v4.35.0. The Lean line at the foot of the sidebar says "
    "what it needs (docs/INSTALL.md).";

void build_mathlib(const fs::path& workspace) {
  const fs::path marker = workspace / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean";
  fs::create_directories(marker.parent_path());
  write_text(marker, "");
}

// What place() answered, as one text: the error, or the three paths.
std::string answer(const quorvane_base::Result<Place>& placed) {
  if (!placed) return placed.message();
  return placed->workspace.string() + " | " + placed->lake.string() + " | " + placed->reader.string();
}

TEST(Place, answers_the_own_installation_or_says_what_is_missing) {
  TempFolder folder;
  const fs::path data = folder / "data";
  const fs::path elan = folder / "elan";
  const fs::path own_toolchain = data / "lean/toolchains/v4.35.0";
  const fs::path elan_toolchain = elan / "toolchains/leanprover--lean4---v4.35.0";
  const fs::path workspace = data / "lean/packs/college-demo";
  const std::string reader = (data / "lean/quorvane/.lake/build/bin/quorvane-steps").string();

  // Nothing at all: the toolchain is named before Mathlib.
  EXPECT_EQ(answer(place("college-demo", std::nullopt, data, elan, std::nullopt, std::nullopt)), kNoLean);

  // A toolchain folder whose "bin" is a plain file does not count.
  fs::create_directories(elan_toolchain);
  write_text(elan_toolchain / "bin", "");
  EXPECT_EQ(answer(place("college-demo", std::nullopt, data, elan, std::nullopt, std::nullopt)), kNoLean);

  // elan's toolchain, Mathlib missing.
  fs::remove(elan_toolchain / "bin");
  fs::create_directories(elan_toolchain / "bin");
  EXPECT_EQ(answer(place("college-demo", std::nullopt, data, elan, std::nullopt, std::nullopt)),
            "Lean is not set up on this computer yet: no Mathlib for the pack college-demo. The Lean line at the "
            "foot of the sidebar says what it needs (docs/INSTALL.md).");

  // Mathlib built; the reader not built yet is still named.
  build_mathlib(workspace);
  EXPECT_EQ(answer(place("college-demo", std::nullopt, data, elan, std::nullopt, std::nullopt)),
            workspace.string() + " | " + (elan_toolchain / "bin/lake").string() + " | " + reader);

  // The own toolchain wins over elan's.
  fs::create_directories(own_toolchain / "bin");
  EXPECT_EQ(answer(place("college-demo", std::nullopt, data, elan, std::nullopt, std::nullopt)),
            workspace.string() + " | " + (own_toolchain / "bin/lake").string() + " | " + reader);

  // A given reader that exists is kept; one that does not falls back.
  write_text(folder / "my-reader", "");
  EXPECT_EQ(place("college-demo", std::nullopt, data, elan, folder / "my-reader", std::nullopt)->reader,
            folder / "my-reader");
  EXPECT_EQ(place("college-demo", std::nullopt, data, elan, folder / "gone", std::nullopt)->reader, fs::path(reader));
}

TEST(Place, a_given_workspace_is_used_only_with_mathlib_built_in_it) {
  TempFolder folder;
  const fs::path data = folder / "data";
  const fs::path mine = folder / "mine";
  fs::create_directories(mine);
  // Not built: passed over for the own installation (here: none).
  EXPECT_EQ(answer(place("p", mine, data, std::nullopt, std::nullopt, folder / "lake")), kNoLean);
  build_mathlib(mine);
  EXPECT_EQ(answer(place("p", mine, data, std::nullopt, std::nullopt, std::nullopt)),
            "Lean is not installed: no `lake` found (docs/PLAN.md §3.5)");
  EXPECT_EQ(answer(place("p", mine, data, std::nullopt, std::nullopt, folder / "lake")),
            mine.string() + " | " + (folder / "lake").string() + " | " +
                (data / "lean/quorvane/.lake/build/bin/quorvane-steps").string());
}

TEST(Place, refuses_a_pack_name_that_is_not_one_plain_folder) {
  TempFolder folder;
  const fs::path data = folder / "data";
  fs::create_directories(data / "lean/toolchains/v4.35.0/bin");
  // Mathlib "built" one level up, where ".." would lead.
  build_mathlib(data / "lean");
  build_mathlib(data / "lean/packs");
  for (const std::string& name : std::vector<std::string>{"..", ".", "", "a/b", std::string("a\0b", 3)}) {
    const auto placed = place(name, std::nullopt, data, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(placed.ok()) << name;
    EXPECT_EQ(placed.message(), "The pack name \"" + name + "\" is not a plain folder name.");
  }
  EXPECT_TRUE(is_plain_pack_name("college-demo"));
  EXPECT_TRUE(is_plain_pack_name("..x"));
}

TEST(ArchiveFor, finds_a_row_only_by_its_exact_key) {
  EXPECT_EQ(archive_for("macos-aarch64")->file, "lean-4.35.0-darwin_aarch64.tar.zst");
  EXPECT_EQ(archive_for("linux-x86_64")->sha256, "7289597a44543246c9227b8cae501767e095ce17f6d448b95fc4a8dc97268f6d");
  EXPECT_FALSE(archive_for("macos-arm64"));
  EXPECT_FALSE(archive_for(""));
  // This computer has a row.
  EXPECT_TRUE(archive_for(platform_key())) << platform_key();
}

}  // namespace
}  // namespace quorvane_lean::setup
