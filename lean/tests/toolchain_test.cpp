#include "lean/toolchain.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_lean::toolchain {
namespace {

namespace fs = std::filesystem;
using quorvane_base::Environment;
using quorvane_base::testing::TempFolder;
using quorvane_base::testing::write_text;

void make_executable(const fs::path& file, bool executable = true) {
  fs::create_directories(file.parent_path());
  write_text(file, "#!/bin/sh\n");
  ::chmod(file.c_str(), executable ? 0755 : 0644);
}

TEST(SearchPath, adds_the_missing_folders_after_the_process_path) {
  struct Case {
    const char* name;
    Environment env;
    std::string expected;
  };
  const std::string all = "/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/bin:/bin";
  const std::vector<Case> cases = {
      {"PATH not set", {}, all},
      {"usr/bin and bin", {{"PATH", "/usr/bin:/bin"}},
       "/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin"},
      {"trailing and doubled separators name the same folder", {{"PATH", "/opt/homebrew/bin/://usr//bin"}},
       "/opt/homebrew/bin/://usr//bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/bin"},
      {"own folders come first", {{"PATH", "/home/me/bin"}}, "/home/me/bin:" + all},
      // An empty entry would run programs from the working folder: dropped.
      {"empty PATH", {{"PATH", ""}}, all},
      {"empty entries anywhere", {{"PATH", ":/a::/b:"}}, "/a:/b:" + all},
  };
  for (const auto& c : cases) EXPECT_EQ(search_path(c.env), c.expected) << c.name;
}

TEST(ProjectToolchain, reads_the_trimmed_name_or_none) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"name and line feed", "leanprover/lean4:v4.35.0\n", "leanprover/lean4:v4.35.0"},
      {"white space around", "  \tleanprover/lean4:v4.35.0 \r\n", "leanprover/lean4:v4.35.0"},
      {"only white space", " \n\t\n", std::nullopt},
      {"not UTF-8", "leanprover\xFF", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path root = folder / ("p" + std::to_string(n++));
    fs::create_directories(root);
    if (c.content) write_text(root / "lean-toolchain", *c.content);
    EXPECT_EQ(project_toolchain(root), c.expected) << c.name;
  }
}

TEST(ElanHome, comes_from_elan_home_then_home_and_empty_counts_as_unset) {
  EXPECT_EQ(elan_home({{"ELAN_HOME", "/e"}, {"HOME", "/h"}}), fs::path("/e"));
  EXPECT_EQ(elan_home({{"HOME", "/h"}}), fs::path("/h/.elan"));
  EXPECT_EQ(elan_home({{"ELAN_HOME", ""}, {"HOME", "/h"}}), fs::path("/h/.elan"));
  EXPECT_EQ(elan_home({{"HOME", ""}}), std::nullopt);
  EXPECT_EQ(elan_home({}), std::nullopt);
}

TEST(Detect, finds_programs_in_elan_first_then_on_the_search_path) {
  TempFolder folder;
  const fs::path elan = folder / "elan";
  const fs::path path_bin = folder / "bin";
  make_executable(elan / "bin" / "elan");
  make_executable(elan / "bin" / "lake", false);  // no execute bit: passed over
  make_executable(path_bin / "lake");
  make_executable(path_bin / "lean");
  make_executable(path_bin / "elan");

  const auto found = detect_in(elan, path_bin.string());
  EXPECT_EQ(found.elan, elan / "bin" / "elan");
  EXPECT_EQ(found.lake, path_bin / "lake");
  EXPECT_EQ(found.lean, path_bin / "lean");

  // An elan home without "bin": all three from the search path.
  const auto bare = detect_in(folder / "empty-elan", path_bin.string());
  EXPECT_EQ(bare.elan, path_bin / "elan");
  EXPECT_EQ(bare.default_toolchain, std::nullopt);
  EXPECT_TRUE(bare.installed.empty());

  // Neither ELAN_HOME nor HOME: only the search path, no settings.
  const auto none = detect({{"PATH", path_bin.string()}});
  EXPECT_EQ(none.lake, path_bin / "lake");
  EXPECT_EQ(none.default_toolchain, std::nullopt);
}

TEST(Detect, reads_the_default_toolchain_from_the_first_matching_settings_line) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string settings;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"quoted", "version = \"12\"\ndefault_toolchain = \"leanprover/lean4:stable\"\n", "leanprover/lean4:stable"},
      {"empty quotes give the empty text", "default_toolchain = \"\"\n", ""},
      {"key that only begins so", "default_toolchain_old = \"x\"\n", std::nullopt},
      {"first line decides", "default_toolchain=a\r\ndefault_toolchain=b\r\n", "a"},
      {"a line without equals is skipped", "[overrides]\ndefault_toolchain = c\n", "c"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path elan = folder / ("e" + std::to_string(n++));
    fs::create_directories(elan);
    write_text(elan / "settings.toml", c.settings);
    EXPECT_EQ(detect_in(elan, "").default_toolchain, c.expected) << c.name;
  }
}

TEST(Detect, lists_installed_toolchain_folders_by_their_names) {
  TempFolder folder;
  const fs::path toolchains = folder / "elan" / "toolchains";
  fs::create_directories(toolchains / "leanprover--lean4---nightly");
  fs::create_directories(toolchains / "leanprover--lean4---v4.35.0");
  fs::create_directories(toolchains / "custom");
  fs::create_directories(folder / "elsewhere");
  fs::create_directory_symlink(folder / "elsewhere", toolchains / "linked");
  write_text(toolchains / "a-file", "");
  fs::create_directories(toolchains / "bad\xFFname");
  EXPECT_EQ(detect_in(folder / "elan", "").installed,
            (std::vector<std::string>{"custom", "leanprover/lean4:nightly", "leanprover/lean4:v4.35.0", "linked"}));
}

}  // namespace
}  // namespace quorvane_lean::toolchain
