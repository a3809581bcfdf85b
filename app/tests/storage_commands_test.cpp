// The free-space dialog's commands through the dispatcher: sizes that match
// find(1) on the real data folder, the user's own elan, and which parts may
// be freed while the Lean set-up or the runtime's download runs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "app/tests/command_harness.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"
#include "drafts/tests/storage_trees.hpp"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using quorvane_drafts::testing::find_total;

using quorvane_base::testing::write_file;

// Drives the storage_status and storage_remove commands through a command harness against a data
// folder laid out in a temporary folder. SetUp points HOME and XDG_DATA_HOME there; tests then
// write files under data_, send a command and check the reply text and what is left on disk. A
// reply is "ok: " followed by JSON, or "error: " followed by a message. Running set-ups and
// downloads are faked by writing to commands_.states(), the state the commands read.
class StorageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is removed when a
    // data folder is already fixed in this process.
    ASSERT_FALSE(quorvane_base::data_dir_cell().has_value());
    ::setenv("HOME", (folder_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    ::unsetenv("ELAN_HOME");
    data_ = folder_ / "xdg" / "org.quorvane.desktop";
  }
  // The environment belongs to the whole process: a value left by the elan test would reach later
  // tests.
  void TearDown() override { ::unsetenv("ELAN_HOME"); }

  // Cuts the four characters of "ok: " and parses the rest. The prefix check is not fatal, so an
  // error reply still reaches the parser, which throws and fails the test.
  json status() {
    std::string answer = commands_.call("storage_status", json::object(), 60s);
    EXPECT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    return json::parse(answer.substr(4));
  }
  std::string remove(const std::string& part) { return commands_.call("storage_remove", {{"part", part}}, 10s); }

  // Members are built before SetUp runs, so the harness exists before the environment points here.
  // They are destroyed in reverse, so the harness goes before the folder.
  quorvane_base::testing::TempFolder folder_;
  fs::path data_;
  testing::CommandHarness commands_;
};

TEST_F(StorageCommands, a_fresh_data_folder_has_five_empty_parts_and_no_drafts) {
  // Object keys come out sorted because nlohmann::json keeps them so; the order of the parts is
  // the command's own. data_ is never created here, so a missing folder must count as 0 bytes.
  EXPECT_EQ(status().dump(),
            R"({"drafts":0,"elanLean":false,"parts":[{"bytes":0,"id":"lean","removable":true},)"
            R"({"bytes":0,"id":"python","removable":true},{"bytes":0,"id":"plugins","removable":false},)"
            R"({"bytes":0,"id":"work","removable":false},{"bytes":0,"id":"assistant","removable":false}]})");
}

TEST_F(StorageCommands, sizes_match_find_on_every_part_even_ten_thousand_folders_deep) {
  write_file(data_ / "lean/toolchains/v4.35.0/bin/lean", std::string(4096, 'l'));
  write_file(data_ / "python/pyodide-0.27.2/pyodide.asm.wasm", std::string(70'000, 'w'));
  write_file(data_ / "plugins/a/quorvane-plugin.json", "{}");
  write_file(data_ / "lean-libraries/a/Lib.olean", std::string(900, 'o'));
  write_file(data_ / "drafts/a.kvd", std::string(1234, 'z'));
  write_file(data_ / "drafts/b.kvd", std::string(10, 'z'));
  fs::create_directories(data_ / "drafts/folder.kvd");
  write_file(data_ / "drafts/notes.txt", "not a draft");
  write_file(data_ / "figures.json", "[]");
  write_file(folder_ / "large/blob", std::string(1 << 20, 'x'));
  // The part's own top folder is a link here, so a walk that followed it would report the megabyte
  // behind it.
  fs::create_directory_symlink(folder_ / "large", data_ / "agent");
  fs::create_directories(data_ / "lean/deep");
  // 10,000 nested folders need a path of at least 20,000 bytes, above Linux's PATH_MAX of 4,096,
  // so a walk using full path names cannot reach the bottom.
  quorvane_drafts::testing::make_chain(data_ / "lean/deep", 10'000, "end of the chain");

  auto answer = status();
  // a.kvd, b.kvd and the folder folder.kvd make three: the extension decides, not the file type.
  // notes.txt is no draft, yet its bytes still count in "work".
  EXPECT_EQ(answer["drafts"], 3);
  // Rows stand in the order of the reply's parts, since the loop compares them by index. Two parts
  // add up more than one path.
  const std::vector<std::pair<std::string, std::vector<std::string>>> part_paths{
      {"lean", {"lean"}},
      {"python", {"python"}},
      {"plugins", {"plugins", "lean-libraries"}},
      {"work", {"drafts", "figures.json"}},
      {"assistant", {"agent"}}};
  for (std::size_t i = 0; i < part_paths.size(); ++i) {
    std::uint64_t expected = 0;
    for (const auto& name : part_paths[i].second) expected += find_total(data_ / name);
    EXPECT_EQ(answer["parts"][i]["id"], part_paths[i].first);
    EXPECT_EQ(answer["parts"][i]["bytes"], expected) << part_paths[i].first;
  }
  // The link to a megabyte counts only its own length.
  EXPECT_EQ(answer["parts"][4]["bytes"], (folder_ / "large").string().size());
  // The lean file has 4,096 bytes and the chain's text 16, so the smallest passing size is 4,112:
  // the file at the bottom was counted.
  EXPECT_GT(answer["parts"][0]["bytes"], 4096u + 15u);
  // Taken apart by its own helper, so the temporary folder's clean-up never meets the deep tree.
  quorvane_drafts::testing::remove_chain(data_ / "lean/deep", 10'000);
}

TEST_F(StorageCommands, elan_lean_follows_elan_home_then_home) {
  const fs::path toolchain = "toolchains/leanprover--lean4---v4.35.0";
  fs::create_directories(folder_ / "own-elan" / toolchain);
  fs::create_directories(folder_ / "home/.elan" / toolchain);
  // Another version's toolchain: the folder must match the wanted version, not merely exist.
  fs::create_directories(folder_ / "empty-elan/toolchains/leanprover--lean4---v4.9.0");
  write_file(folder_ / "file-elan" / toolchain, "not a folder");
  struct Case {
    const char* name;
    const char* elan_home;  // null: unset
    bool home;
    bool expected;
  };
  const Case cases[] = {
      {"ELAN_HOME holding the version", "own-elan", true, true},
      {"ELAN_HOME without it, though HOME's elan has it", "empty-elan", true, false},
      {"ELAN_HOME holding a file of that name", "file-elan", true, false},
      {"HOME's .elan when ELAN_HOME is unset", nullptr, true, true},
      {"HOME's .elan when ELAN_HOME is empty", "", true, true},
      {"neither set", nullptr, false, false},
  };
  for (const auto& c : cases) {
    // An empty value is passed as it is; joined to folder_ it would name the temporary folder
    // instead.
    if (c.elan_home == nullptr) {
      ::unsetenv("ELAN_HOME");
    } else {
      ::setenv("ELAN_HOME", *c.elan_home ? (folder_ / c.elan_home).c_str() : "", 1);
    }
    if (c.home) {
      ::setenv("HOME", (folder_ / "home").c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    // Asked again for each case in one process, so the answer must follow the current environment
    // and not an earlier reply.
    EXPECT_EQ(status()["elanLean"], c.expected) << c.name;
  }
  ::setenv("HOME", (folder_ / "home").c_str(), 1);
}

TEST_F(StorageCommands, only_lean_and_python_are_freed_and_lean_never_during_its_set_up) {
  write_file(data_ / "lean/toolchains/v4.35.0/bin/lean", "lean");
  write_file(data_ / "python/pyodide-0.27.2/pyodide.js", "js");
  write_file(data_ / "plugins/p/manifest", "m");
  write_file(data_ / "drafts/a.kvd", "draft");
  LeanServers& servers = commands_.states().lean_servers;
  // Stands for an open project's server: a refused removal must leave it, a successful one must
  // clear it.
  servers.slots[folder_ / "project"] = std::make_shared<LeanServers::Slot>();

  // Names are matched exactly, so other case, a trailing space or a path that resolves elsewhere
  // is refused, and the reply repeats the name as given.
  for (const char* part : {"plugins", "work", "assistant", "cache", "", "../lean", "LEAN", "lean/..", "python "}) {
    EXPECT_EQ(remove(part), std::string("error: ") + part + " cannot be removed here");
  }

  // A non-null pointer is what marks a set-up as running; resetting it lifts the refusal.
  commands_.states().lean_setup.running = std::make_shared<quorvane_lean::install::Cancel>();
  EXPECT_EQ(remove("lean"), "error: Lean is being set up: stop it first");
  EXPECT_EQ(servers.slots.size(), 1u);
  commands_.states().lean_setup.running.reset();

  EXPECT_EQ(remove("lean"), "ok: null");
  EXPECT_TRUE(servers.slots.empty());
  EXPECT_FALSE(fs::exists(data_ / "lean"));
  EXPECT_EQ(remove("python"), "ok: null");
  EXPECT_FALSE(fs::exists(data_ / "python"));
  EXPECT_TRUE(fs::exists(data_ / "plugins/p/manifest"));
  EXPECT_TRUE(fs::exists(data_ / "drafts/a.kvd"));

  // Both parts are gone now: freeing them again is no error.
  EXPECT_EQ(remove("lean"), "ok: null");
  EXPECT_EQ(remove("python"), "ok: null");
}

// Freeing "python" while its runtime downloads would lose the download and
// could leave a half-made runtime reported as ready: it is refused, and the
// download does not keep "lean" from being freed.
TEST_F(StorageCommands, python_is_not_freed_while_its_runtime_downloads) {
  write_file(data_ / "lean/toolchains/v4.35.0/bin/lean", "lean");
  write_file(data_ / "python/pyodide-0.27.2/pyodide.js", "js");
  commands_.states().downloads.entries["python"].running = true;
  EXPECT_EQ(remove("python"), "error: Python's runtime is being downloaded: stop it first");
  EXPECT_TRUE(fs::exists(data_ / "python/pyodide-0.27.2/pyodide.js"));
  EXPECT_EQ(remove("lean"), "ok: null");
  EXPECT_FALSE(fs::exists(data_ / "lean"));

  commands_.states().downloads.entries["python"].running = false;
  EXPECT_EQ(remove("python"), "ok: null");
  EXPECT_FALSE(fs::exists(data_ / "python"));
}

TEST_F(StorageCommands, freeing_a_part_holding_a_link_leaves_the_target) {
  write_file(folder_ / "elsewhere/keep", "kept");
  fs::create_directories(data_);
  fs::create_directory_symlink(folder_ / "elsewhere", data_ / "python");
  EXPECT_EQ(remove("python"), "ok: null");
  // symlink_status looks at the link itself; a plain exists would follow it and report on the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "python")));
  EXPECT_TRUE(fs::exists(folder_ / "elsewhere/keep"));
}

}  // namespace
}  // namespace quorvane_lib
