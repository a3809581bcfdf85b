#pragma once
// Small plug-in folders for the tests: manifests written from a few members,
// files written whole, Python's own pretty form of a JSON file to compare
// ours with, and a count of the processes a tool's run left behind.

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <string>

#include "base/child_process.hpp"

namespace quorvane_plugins::testing {

inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A manifest that passes validation; `extra` adds members.
inline std::string manifest_json(const std::string& id, const std::string& extra = R"("packs":["p"])") {
  return R"({"id":")" + id + R"(","name":"Plug-in )" + id + R"(","version":"1","licence":"MIT",)" + extra + "}";
}

inline void write_plugin(const std::filesystem::path& dir, const std::string& id,
                         const std::string& extra = R"("packs":["p"])") {
  write_file(dir / "quorvane-plugin.json", manifest_json(id, extra));
}

// json.dumps(json.load(file), indent=2) from Debian's Python, or nothing
// when there is no Python here.
inline std::optional<std::string> python_dumps(const std::filesystem::path& file) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) return std::nullopt;
  quorvane_base::ProcessSpec spec;
  spec.program = python;
  spec.args = {"-I", "-c",
               "import json, sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), "
               "indent=2))",
               file.string()};
  auto run = quorvane_base::run(spec, "", std::chrono::seconds(60));
  if (!run.ok() || !run->status.success()) return std::nullopt;
  return run->stdout_bytes;
}

// Processes whose command line holds `mark`.
inline int processes_marked(const std::string& mark) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    try {
      line = read_file(entry.path() / "cmdline");
    } catch (const std::ios_base::failure&) {
      continue;  // it ended while being read: the kernel says so as a read error
    }
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(mark) != std::string::npos) ++found;
  }
  return found;
}

}  // namespace quorvane_plugins::testing
