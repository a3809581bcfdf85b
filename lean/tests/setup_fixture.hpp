#pragma once
// A data folder and resource projects for set-up tests: a pack's Lake project
// and the reader's, a toolchain already placed whose `lake` is the fake, and
// a way to read the process tree of a run.

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_lean::testing {

namespace fs = std::filesystem;

inline void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  quorvane_base::testing::write_text(file, text);
}

class SetupFixture {
 public:
  SetupFixture() {
    put(pack_source() / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
    put(pack_source() / "lake-manifest.json", R"({"packages":[{"name":"mathlib","rev":"abc"}]})");
    put(pack_source() / "lakefile.toml", "name = \"college-demo\"\n");
    put(pack_source() / "CollegeDemo/Intro.lean", "theorem one : 1 = 1 := rfl\n");
    put(pack_source() / "CollegeDemo/Sets.lean", "theorem two : 2 = 2 := rfl\n");
    put(pack_source() / "README.md", "not copied");
    put(reader_source() / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
    put(reader_source() / "lakefile.lean", "import Lake\n");
    put(reader_source() / "Quorvane/Steps.lean", "def steps := 1\n");
    put(reader_source() / "Quorvane/tables.json", "{}");
  }

  fs::path root() const { return folder_.path(); }
  fs::path data() const { return folder_ / "data"; }
  fs::path resources() const { return folder_ / "resources"; }
  fs::path pack_source() const { return resources() / "packs" / "college-demo"; }
  fs::path reader_source() const { return resources() / "lean" / "Quorvane"; }
  fs::path workspace() const { return data() / "lean/packs/college-demo"; }
  fs::path reader_copy() const { return data() / "lean/quorvane"; }
  fs::path toolchain() const { return data() / "lean/toolchains/v4.35.0"; }
  fs::path log() const { return folder_ / "fake-lake.log"; }

  // The toolchain in the data folder, its `lake` being the fake.
  void place_toolchain() {
    fs::create_directories(toolchain() / "bin");
    fs::create_symlink(QUORVANE_FAKE_LAKE, toolchain() / "bin/lake");
  }

 private:
  quorvane_base::testing::TempFolder folder_;
};

// Processes whose process group is `group`.
inline std::vector<int> processes_in_group(int group) {
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat(fs::path("/proc") / entry->d_name / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z") found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

}  // namespace quorvane_lean::testing
