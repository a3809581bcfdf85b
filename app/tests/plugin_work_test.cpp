// Plug-ins at work through the commands' bodies: a tool listed and called in
// its sandbox, refused when switched off; Lean libraries added and built
// with the fake `lake` when a plug-in is installed, listed, rebuilt on
// request and removed with the plug-in.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/plugin_commands.hpp"
#include "app/plugin_libraries.hpp"
#include "app/plugin_tools.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"
#include "lean/sandbox.hpp"

namespace quorvane_lib::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// Written into the pack's lean-toolchain file and, through toolchain_folder_name, used for the
// elan folder that holds the fake lake. Both come from this one constant so that they agree.
constexpr const char* TOOLCHAIN = "leanprover/lean4:v4.19.0";

using quorvane_base::testing::write_file;

// Fixture with what a plug-in needs to work: a pack with its toolchain, an elan home with the fake
// lake, and a bundled plug-in that has both a tool and a Lean library. ELAN_HOME is set for the
// whole process and cleared in TearDown, so these tests cannot run side by side in one process.
class PluginWork : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, but TearDown still runs, with `root_` empty;
    // hence its check before removing the folder.
    if (!fs::exists(quorvane_lean::sandbox::kBwrap)) GTEST_SKIP() << "bwrap is not installed";
    root_ = *quorvane_base::make_private_dir(quorvane_base::temp_dir(), "plugin-work-");
    places_.data = root_ / "data";
    places_.resource_plugins = root_ / "resources/plugins";
    places_.catalogue = places_.resource_plugins / "catalogue.json";
    places_.launcher = QUORVANE_PLUGIN_SANDBOX_LAUNCHER;
    // The pack is handed over as a function that may fail, which lets a test pass one that reports
    // no Lean.
    places_.pack = [this]() -> quorvane_base::Result<fs::path> { return root_ / "pack"; };
    write_file(root_ / "pack/lean-toolchain", TOOLCHAIN);
    write_file(root_ / "pack/lake-manifest.json", R"({"packages":[{"name":"mathlib","type":"git"}]})");
    // An empty folder in the place where Lake keeps a fetched package, to match the mathlib entry
    // in the manifest.
    fs::create_directories(root_ / "pack/.lake/packages/mathlib");
    const fs::path bin = root_ / "elan/toolchains" / quorvane_lean::sandbox::toolchain_folder_name(TOOLCHAIN) / "bin";
    fs::create_directories(bin);
    // The copy takes the real program's name and its place in a toolchain's `bin` folder.
    fs::copy_file(QUORVANE_FAKE_LAKE_BUILD, bin / "lake");
    ::setenv("ELAN_HOME", (root_ / "elan").c_str(), 1);

    const fs::path bundled = places_.resource_plugins / "bundled";
    write_file(bundled / "quorvane-plugin.json",
          R"({"id":"org.example.work","name":"Work","version":"1","licence":"MIT",)"
          R"("tools":{"command":["./fake-tool","echo"]},"lean":[{"name":"One","path":"lean/one"}]})");
    write_file(bundled / "lean/one/lakefile.toml", "name = \"One\"\n");
    // Put beside the manifest because the tool's command is the relative path ./fake-tool.
    fs::copy_file(QUORVANE_FAKE_TOOL, bundled / "fake-tool");
    write_file(places_.catalogue, R"({"entries":[{"id":"org.example.work","name":"Work","licence":"MIT",)"
                             R"("kinds":["tools","lean"],"description":"d","source":{"bundled":"bundled"}}]})");
    tool_.launcher = QUORVANE_PLUGIN_SANDBOX_LAUNCHER;
    // Points temporary files into the test's own folder, so a later check can see whether a call
    // left something behind.
    tool_.environment["TMPDIR"] = (root_ / "tmp").string();
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override {
    ::unsetenv("ELAN_HOME");
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path plugin() const { return places_.data / "plugins/org.example.work"; }
  // The tool's Python environment, as Set up Python makes it.
  void make_venv() {
    quorvane_base::ProcessSpec venv;
    venv.program = "/usr/bin/python3";
    // Writes into the installed copy, so it is called after the install. --without-pip spares the
    // time of installing pip and does not need the ensurepip module.
    venv.args = {"-m", "venv", "--without-pip", (plugin() / ".venv").string()};
    venv.environment = {{"PATH", "/usr/bin:/bin"}};
    auto made = quorvane_base::run(venv, "", std::chrono::seconds(60));
    ASSERT_TRUE(made.ok() && made->status.success());
  }

  fs::path root_;
  PluginPlaces places_;
  quorvane_plugins::tools::StartOptions tool_;
};

TEST_F(PluginWork, InstallBuildsTheLibrariesAndUninstallRemovesThem) {
  ASSERT_TRUE(plugin_install_in(places_, "org.example.work").ok());
  const json listed = json::parse(*plugins_list_in(places_));
  const json library = listed["installed"][0]["libraries"][0];
  EXPECT_EQ(library["package"], "One");
  EXPECT_EQ(library["built"], true);
  EXPECT_EQ(library.dump(), json::parse(library.dump()).dump());  // keys in byte order

  // A control file next to the fake lake makes builds of One fail from here on.
  write_file(root_ / "elan/toolchains" / quorvane_lean::sandbox::toolchain_folder_name(TOOLCHAIN) / "bin/fake-lake-control",
        "fail One\n");
  auto rebuilt = plugin_lean_build_in(places_.data, places_.launcher, "org.example.work", places_.pack);
  // The rebuild succeeds as a command; the failed build is reported inside the library's own
  // entry, with `built` false and the error text.
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.message();
  EXPECT_THAT(*rebuilt, ::testing::StartsWith(R"([{"plugin":"org.example.work","package":"One","dir":"One",)"));
  EXPECT_THAT(*rebuilt, HasSubstr(R"("built":false,"error":"lake build failed: error: One does not build")"));
  // Installing treats the same failure differently: it returns an error, yet the plug-in stays in
  // place, as the next check shows.
  EXPECT_EQ(plugin_install_in(places_, "org.example.work").message(),
            "Work is installed, but its Lean library One did not build: lake build failed: error: One does not build");
  EXPECT_TRUE(fs::exists(plugin()));

  ASSERT_TRUE(plugin_uninstall_in(places_, "org.example.work").ok());
  // Removal takes the library's folder along even though its last build failed.
  EXPECT_FALSE(fs::exists(places_.data / "lean-libraries/libs/One"));
  EXPECT_FALSE(fs::exists(plugin()));
}

TEST_F(PluginWork, APluginWithoutLibrariesBuildsNothingEvenWithoutLean) {
  write_file(places_.data / "plugins/org.example.bare/quorvane-plugin.json",
        R"({"id":"org.example.bare","name":"Bare","version":"1","licence":"MIT","packs":["p"]})");
  // This pack function fails when called. As the answer must still be a success, a plug-in with no
  // libraries may not depend on finding Lean.
  auto built = plugin_lean_build_in(places_.data, places_.launcher, "org.example.bare",
                                    []() -> quorvane_base::Result<fs::path> { return quorvane_base::fail("no Lean"); });
  ASSERT_TRUE(built.ok()) << built.message();
  EXPECT_EQ(*built, "[]");
  EXPECT_FALSE(fs::exists(places_.data / "lean-libraries"));
}

TEST_F(PluginWork, ToolsAreListedAndCalledInTheSandboxUntilSwitchedOff) {
  ASSERT_TRUE(plugin_install_in(places_, "org.example.work").ok());
  // Installing does not make the Python environment, so listing the tools is refused until
  // make_venv has run.
  EXPECT_EQ(plugin_tools_in(places_.data, "org.example.work", tool_).message(),
            "its Python is not set up yet: choose Set up Python on its card");
  make_venv();
  auto tools = plugin_tools_in(places_.data, "org.example.work", tool_);
  ASSERT_TRUE(tools.ok()) << tools.message();
  EXPECT_EQ(json::parse(*tools)[0]["name"], "echo");
  auto called = plugin_call_in(places_.data, "org.example.work", "echo", {{"q", "é"}}, tool_);
  ASSERT_TRUE(called.ok()) << called.message();
  EXPECT_EQ(*called, R"({"content":[{"text":"{\"q\":\"é\"}","type":"text"}]})");
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));  // no private folder is left

  ASSERT_TRUE(plugin_set_enabled_in(places_, "org.example.work", false).ok());
  // Being switched off is a refusal of its own, told apart from not being installed: the plug-in
  // and its environment are still on disk.
  EXPECT_EQ(plugin_call_in(places_.data, "org.example.work", "echo", json::object(), tool_).message(),
            "org.example.work is switched off");
  EXPECT_EQ(plugin_tools_in(places_.data, "org.example.absent", tool_).message(), "org.example.absent is not installed");
}

}  // namespace
}  // namespace quorvane_lib::plugins
