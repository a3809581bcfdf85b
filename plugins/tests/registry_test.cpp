#include "plugins/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/temp_folder.hpp"
#include "plugins/tests/plugin_files.hpp"

namespace quorvane_plugins::registry {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::TempFolder;
using testing::python_dumps;
using testing::read_file;
using testing::write_file;
using testing::write_plugin;

class RegistryTest : public ::testing::Test {
 protected:
  fs::path plugins() const { return temp_.path() / "data" / "plugins"; }
  fs::path source(const std::string& name) const { return temp_.path() / "sources" / name; }
  Registry registry() const { return Registry(plugins()); }

  TempFolder temp_;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RegistryTest, DirOfTakesOnlyPlainIdsWithAManifest) {
  for (const char* id : {"org.ok", "Org.ok", "org_ok", ".org.ok"}) write_plugin(plugins() / id, "org.ok");
  fs::create_directories(plugins() / "org.empty");
  const auto reg = registry();
  EXPECT_EQ(reg.dir_of("org.ok"), plugins() / "org.ok");
  for (const char* id : {"Org.ok", "org_ok", ".org.ok", "", "org.empty", "org.none", "..", "a/../org.ok"}) {
    EXPECT_FALSE(reg.dir_of(id)) << id;
  }
}

TEST_F(RegistryTest, InstallsAFolderWithoutSkippedNamesLinksOrPipes) {
  const auto dir = source("demo");
  write_plugin(dir, "org.demo");
  for (const char* skipped : {".git/config", "node_modules/x/y.js", "__pycache__/a.pyc", "venv/bin/python",
                              ".venv/bin/python", ".lake/build", ".DS_Store", "sub/.git/HEAD"}) {
    write_file(dir / skipped, "x");
  }
  write_file(dir / "tool.py", "print(1)");
  write_file(dir / "sub" / "data.txt", "data");
  fs::create_symlink("/etc/passwd", dir / "link");
  fs::create_directory_symlink("/etc", dir / "etc");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto installed = registry().install_folder(dir);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(installed->id, "org.demo");
  EXPECT_EQ(names_in(plugins()), (std::vector<std::string>{"org.demo", "org.demo/quorvane-plugin.json",
                                                           "org.demo/sub", "org.demo/sub/data.txt",
                                                           "org.demo/tool.py"}));
  EXPECT_EQ(read_file(plugins() / "org.demo" / "sub" / "data.txt"), "data");
}

// A manifest that is a link reads fine in the picked folder, but links are
// not copied: the staged copy has no manifest and must not be installed.
TEST_F(RegistryTest, RefusesAFolderWhoseCopyHasNoManifest) {
  const auto dir = source("linked");
  write_file(temp_.path() / "elsewhere.json", testing::manifest_json("org.linked"));
  fs::create_directories(dir);
  fs::create_symlink(temp_.path() / "elsewhere.json", dir / "quorvane-plugin.json");
  auto installed = registry().install_folder(dir);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.message(),
            (plugins() / ".org.linked.part" / "quorvane-plugin.json").string() + ": No such file or directory");
  EXPECT_EQ(names_in(plugins()), std::vector<std::string>{});
}

TEST_F(RegistryTest, CountsFilesOverTheWholeTree) {
  const auto old_dir = source("old");
  write_plugin(old_dir, "org.big");
  write_file(old_dir / "old.txt", "old");
  ASSERT_TRUE(registry().install_folder(old_dir).ok());

  const auto dir = source("big");
  write_plugin(dir, "org.big");
  // 19999 more files, spread over folders: exactly 20000 with the manifest.
  for (int i = 0; i < 19999; ++i) write_file(dir / std::to_string(i % 7) / std::to_string(i), "");
  auto exact = registry().install_folder(dir);
  ASSERT_TRUE(exact.ok()) << exact.message();
  EXPECT_FALSE(fs::exists(plugins() / "org.big" / "old.txt"));

  write_file(old_dir / "older.txt", "older");
  ASSERT_TRUE(registry().install_folder(old_dir).ok());
  write_file(dir / "one-more", "");
  auto over = registry().install_folder(dir);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), "a plugin of more than 20000 files or 500 MB");
  EXPECT_FALSE(fs::exists(plugins() / ".org.big.part"));
  EXPECT_EQ(read_file(plugins() / "org.big" / "older.txt"), "older");
}

TEST_F(RegistryTest, AReinstallKeepsThePythonEnvironment) {
  const auto dir = source("py");
  write_plugin(dir, "org.py");
  write_file(dir / ".venv" / "bin" / "python", "the source's own");
  ASSERT_TRUE(registry().install_folder(dir).ok());
  EXPECT_FALSE(fs::exists(plugins() / "org.py" / ".venv"));
  write_file(plugins() / "org.py" / ".venv" / "bin" / "python", "made here");
  write_file(plugins() / "org.py" / "stale.txt", "x");
  ASSERT_TRUE(registry().install_folder(dir).ok());
  EXPECT_EQ(read_file(plugins() / "org.py" / ".venv" / "bin" / "python"), "made here");
  EXPECT_FALSE(fs::exists(plugins() / "org.py" / "stale.txt"));
  EXPECT_FALSE(fs::exists(plugins() / ".org.py.old"));
}

TEST_F(RegistryTest, AFailedMoveIntoPlacePutsTheOldFolderBack) {
  write_plugin(plugins() / "org.keep", "org.keep");
  write_file(plugins() / "org.keep" / ".venv" / "x", "env");
  // A staging folder that is not there cannot be renamed in.
  auto committed = commit_staged(plugins(), "org.keep", plugins() / ".org.keep.part");
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.message(), "No such file or directory");
  EXPECT_TRUE(registry().dir_of("org.keep"));
  EXPECT_EQ(read_file(plugins() / "org.keep" / ".venv" / "x"), "env");
  EXPECT_FALSE(fs::exists(plugins() / ".org.keep.old"));

  // Left aside by a crash before the new folder arrived: it comes back.
  fs::rename(plugins() / "org.keep", plugins() / ".org.keep.old");
  write_plugin(plugins() / ".org.keep.part", "org.keep");
  ASSERT_TRUE(commit_staged(plugins(), "org.keep", plugins() / ".org.keep.part").ok());
  EXPECT_EQ(read_file(plugins() / "org.keep" / ".venv" / "x"), "env");
  EXPECT_FALSE(fs::exists(plugins() / ".org.keep.old"));
}

TEST_F(RegistryTest, ListsBrokenManifestsByFolderNameAndLeavesStagingOut) {
  write_plugin(plugins() / "org.b", "org.b");
  write_file(plugins() / "org.a" / "quorvane-plugin.json", "{");
  write_plugin(plugins() / ".org.c.part", "org.c");
  write_file(plugins() / "state.json", R"({"disabled":["org.a"]})");
  const auto list = registry().installed();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "org.a");
  EXPECT_FALSE(list[0].enabled);
  EXPECT_FALSE(list[0].manifest);
  EXPECT_FALSE(list[0].licence);
  EXPECT_EQ(list[0].error, "quorvane-plugin.json: syntax error while parsing object key - unexpected end of input; expected string literal at line 1 column 1");
  EXPECT_EQ(list[1].id, "org.b");
  EXPECT_TRUE(list[1].enabled);
  EXPECT_EQ(list[1].licence, LicenceClass::permissive);
  // Before anything is installed there is no folder and nothing listed.
  EXPECT_TRUE(Registry(temp_.path() / "nowhere").installed().empty());
}

TEST_F(RegistryTest, SwitchesKeepEachIdOnceInAFileAsPythonWritesIt) {
  write_plugin(plugins() / "org.a", "org.a");
  write_plugin(plugins() / "org.b", "org.b");
  auto reg = registry();
  ASSERT_TRUE(reg.set_enabled("org.a", false).ok());
  ASSERT_TRUE(reg.set_enabled("org.b", false).ok());
  ASSERT_TRUE(reg.set_enabled("org.a", false).ok());
  EXPECT_EQ(read_file(plugins() / "state.json"), "{\n  \"disabled\": [\n    \"org.b\",\n    \"org.a\"\n  ]\n}");
  if (auto python = python_dumps(plugins() / "state.json")) EXPECT_EQ(*python, read_file(plugins() / "state.json"));
  ASSERT_TRUE(reg.set_enabled("org.a", true).ok());
  ASSERT_TRUE(reg.set_enabled("org.b", true).ok());
  EXPECT_EQ(read_file(plugins() / "state.json"), "{\n  \"disabled\": []\n}");
  EXPECT_EQ(reg.set_enabled("org.none", false).message(), "org.none is not installed");

  // A torn file reads as empty: every plug-in on; the next switch rewrites it.
  write_file(plugins() / "state.json", R"({"disabled":["org.a")");
  EXPECT_TRUE(reg.installed()[0].enabled);
  ASSERT_TRUE(reg.set_enabled("org.b", false).ok());
  EXPECT_EQ(read_state(plugins()).disabled, std::vector<std::string>{"org.b"});
}

// Without one lock per folder, switches racing on "state.json" lose ids.
TEST_F(RegistryTest, SwitchesAtOnceLoseNothing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    ids.push_back("org.p" + std::to_string(i));
    write_plugin(plugins() / ids.back(), ids.back());
  }
  std::vector<std::thread> threads;
  for (const auto& id : ids) {
    threads.emplace_back([&, id] {
      for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(Registry(plugins()).set_enabled(id, round % 2 == 1).ok());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto disabled = read_state(plugins()).disabled;
  std::sort(disabled.begin(), disabled.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(disabled, ids);
}

TEST_F(RegistryTest, LeftoversOfInterruptedStateWritesAreRemovedAtStart) {
  write_plugin(source("a"), "org.a");
  ASSERT_TRUE(registry().install_folder(source("a")).ok());
  ASSERT_TRUE(registry().set_enabled("org.a", false).ok());
  const fs::path left = plugins() / "state.json.k3j9x0q7a1bc.part";
  const fs::path writing = plugins() / "state.json.p0o9i8u7y6t5.part";
  write_file(left, R"({"disab)");
  write_file(writing, R"({"disabled":[)");
  // Interrupted an hour ago; the other is another instance's write under way.
  const auto hour_ago = std::chrono::file_clock::now() - std::chrono::hours(1);
  fs::last_write_time(left, hour_ago);

  registry().remove_leftovers();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(writing));
  const auto listed = registry().installed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].enabled);
}

TEST_F(RegistryTest, UninstallsFolderAndSwitch) {
  write_plugin(plugins() / "org.a", "org.a");
  write_file(plugins() / "org.a" / ".venv" / "x", "");
  auto reg = registry();
  ASSERT_TRUE(reg.set_enabled("org.a", false).ok());
  ASSERT_TRUE(reg.uninstall("org.a").ok());
  EXPECT_FALSE(fs::exists(plugins() / "org.a"));
  EXPECT_TRUE(read_state(plugins()).disabled.empty());
  EXPECT_EQ(reg.uninstall("org.a").message(), "org.a is not installed");
}

TEST_F(RegistryTest, InstallsCatalogueEntriesByTheirSource) {
  const auto resources = temp_.path() / "resources" / "plugins";
  write_plugin(resources / "demo", "org.demo");
  auto reg = registry();

  Entry bundled{"org.demo", "Demo", "MIT", {}, "d", Source{"demo", {}, {}, {}, {}}, {}, "", "", ""};
  ASSERT_TRUE(reg.install_entry(bundled, resources).ok());
  EXPECT_TRUE(reg.dir_of("org.demo"));

  Entry other = bundled;
  other.id = "org.other";
  EXPECT_EQ(reg.install_entry(other, resources).message(), "org.other: the bundled folder holds org.demo");
  other.source.bundled = "../demo";
  EXPECT_EQ(reg.install_entry(other, resources).message(), "org.other: a bundled folder is a plain name");

  Entry nothing{"org.git", "Git lib", "MIT", {}, "d", Source{{}, {}, "https://g/x", {}, {}}, {}, "", "", ""};
  EXPECT_EQ(reg.install_entry(nothing, resources).message(), "Git lib has nothing to install");

  Entry git = nothing;
  git.source.rev = "v4";
  git.source.modules = {"Lib.A"};
  git.brings = {Dependency{"mathlib", "Apache-2.0", ""}};
  ASSERT_TRUE(reg.install_entry(git, resources).ok());
  const auto file = plugins() / "org.git" / "quorvane-plugin.json";
  EXPECT_EQ(read_file(file),
            R"({
  "id": "org.git",
  "name": "Git lib",
  "version": "v4",
  "licence": "MIT",
  "authors": [],
  "description": "d",
  "quorvane": "0.1",
  "tools": null,
  "lean": [
    {
      "name": "Git lib",
      "git": "https://g/x",
      "rev": "v4",
      "toolchain": "",
      "modules": [
        "Lib.A"
      ]
    }
  ],
  "views": [],
  "packs": [],
  "python": null,
  "dependencies": [
    {
      "name": "mathlib",
      "licence": "Apache-2.0",
      "url": ""
    }
  ]
})");
  if (auto python = python_dumps(file)) EXPECT_EQ(*python, read_file(file));
}

TEST_F(RegistryTest, WrittenManifestsMatchPythonWithNonAsciiText) {
  auto manifest = Manifest::parse(testing::manifest_json(
      "org.text", R"("description":"Gauß — ∑ 😀 \"q\" \\ \u0001","tools":{"command":["python3"],"runtime":{"b":[1,2.5,true],"a":{}}})"));
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  ASSERT_TRUE(registry().install_manifest(*manifest).ok());
  const auto file = plugins() / "org.text" / "quorvane-plugin.json";
  auto python = python_dumps(file);
  if (!python) GTEST_SKIP() << "no Python here";
  EXPECT_EQ(*python, read_file(file));
}

TEST_F(RegistryTest, PythonPackagesOfEnabledPluginsEachOnce) {
  write_plugin(plugins() / "org.a", "org.a", R"("python":{"packages":["sympy","numpy"]})");
  write_plugin(plugins() / "org.b", "org.b", R"("python":{"packages":["numpy","scipy"]})");
  write_plugin(plugins() / "org.c", "org.c", R"("python":{"packages":["pandas"]})");
  write_plugin(plugins() / "org.d", "org.d");
  auto reg = registry();
  ASSERT_TRUE(reg.set_enabled("org.c", false).ok());
  EXPECT_EQ(reg.python_packages(), (std::vector<std::string>{"sympy", "numpy", "scipy"}));
}

}  // namespace
}  // namespace quorvane_plugins::registry
