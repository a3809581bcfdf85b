/*
 * Tests the answers behind the plug-in commands: looking up an installed plug-in, the state of its
 * Python, the wheels a runtime still lacks, and the JSON forms of manifests, catalogue entries and
 * installed plug-ins. The fixture gives each test a private folder, with manifests under `plugins`
 * and, where needed, a shell script posing as `python3` under `bin`. Many answers are compared as
 * whole strings, so key order, spelling and error text are all part of what is pinned.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/plugin_answers.hpp"
#include "app/plugin_folders.hpp"
#include "app/plugin_python.hpp"
#include "base/atomic_file.hpp"
#include "base/paths.hpp"

namespace quorvane_lib::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PluginCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-plugin-commands-");
    ASSERT_TRUE(made.ok());
    root_ = *made;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Creates the parent folders first, since an ofstream does not; binary mode keeps the text byte
  // for byte.
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // `extra` is spliced in as further JSON members, so it must not be empty or start with a comma:
  // the text before it already ends in one.
  void plugin(const std::string& id, const std::string& extra) {
    write(root_ / "plugins" / id / "quorvane-plugin.json",
          R"({"id":")" + id + R"(","name":"N","version":"1","licence":"MIT",)" + extra + "}");
  }
  // A stand-in Python that says its version and, as a module probe, that
  // the modules named after "-c CODE" are missing.
  fs::path fake_python(const std::string& version) {
    const fs::path file = root_ / "bin" / "python3";
    // `$3` is the code handed to Python. Only the exact version query below gets the version; any
    // other code counts as a module probe, and the arguments after it are echoed back as missing.
    // If the query's text changes in the code under test, it has to change here too.
    write(file, "#!/bin/sh\nif [ \"$3\" = \"import sys; print('%d.%d.%d' % sys.version_info[:3])\" ]; then echo " +
                    version + "; exit 0; fi\nshift 3; echo \"$@\"\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  // The environment holds PATH alone, so a test decides which Python can be found: the `bin`
  // folder for the fake one, an empty string for none.
  quorvane_plugins::registry::PythonOptions options(const std::string& path) {
    quorvane_plugins::registry::PythonOptions o;
    o.environment = {{"PATH", path}};
    o.probe_timeout = 5s;
    return o;
  }

  fs::path root_;
};

TEST_F(PluginCommands, InstalledNamesWhatIsMissingOrBroken) {
  plugin("org.ok", R"("packs":["p"])");
  write(root_ / "plugins" / "org.broken" / "quorvane-plugin.json", R"({"id":"org.broken"})");
  const auto reg = registry_in(root_);
  EXPECT_EQ(installed(reg, "org.ok")->second.id, "org.ok");
  EXPECT_EQ(installed(reg, "org.none").message(), "org.none is not installed");
  EXPECT_EQ(installed(reg, ".org.ok").message(), ".org.ok is not installed");
  // Column 19 is the closing brace of {"id":"org.broken"}, where the parser learns that `name`
  // never came.
  EXPECT_EQ(installed(reg, "org.broken").message(),
            "quorvane-plugin.json: missing field `name` at line 1 column 19");
}

TEST_F(PluginCommands, PythonStatusAndSetupOfAnInstalledPlugin) {
  plugin("org.tool", R"("tools":{"command":["python3","t.py"],"runtime":{"requires":["scikit-learn>=1.3","Pillow"]}})");
  fake_python("3.12.1");
  const auto with_python = options((root_ / "bin").string());
  // Requirements turn into import names without their version bounds: scikit-learn>=1.3 is probed
  // as sklearn and Pillow as PIL.
  EXPECT_EQ(*plugin_python_in(root_, "org.tool", with_python),
            R"({"needed":true,"requires":["scikit-learn>=1.3","Pillow"],"made":false,"missing":["sklearn","PIL"],"base":"3.12.1"})");
  // With no interpreter to ask, both modules count as missing and `base` is null. The status still
  // succeeds, whereas the setup further down fails.
  EXPECT_EQ(*plugin_python_in(root_, "org.tool", options("")),
            R"({"needed":true,"requires":["scikit-learn>=1.3","Pillow"],"made":false,"missing":["sklearn","PIL"],"base":null})");
  EXPECT_EQ(plugin_python_in(root_, "org.none", with_python).message(), "org.none is not installed");
  EXPECT_EQ(plugin_python_setup_in(root_, "org.tool", options("")).message(),
            "no Python 3.10 or later found: install one (python.org or Homebrew), then try again");
}

TEST_F(PluginCommands, WheelsNeededReadTheRuntimesLockFile) {
  const auto runtime = root_ / "runtime";
  // SetUp makes no runtime folder, so at this point there is no lock file at all.
  EXPECT_EQ(wheels_needed(runtime, {"sympy"}).message(),
            "Python's runtime is not downloaded yet: open Set up to get it");
  write(runtime / "pyodide-lock.json", R"({"info":{"version":"0.26.0"},"packages":{}})");
  EXPECT_EQ(wheels_needed(runtime, {"sympy"}).message(), "the Python runtime is not Pyodide 0.27.2");
  write(runtime / "pyodide-lock.json", "{");
  EXPECT_FALSE(wheels_needed(runtime, {"sympy"}).ok());
  const std::string sha(64, 'b');
  write(runtime / "pyodide-lock.json",
        R"({"info":{"version":"0.27.2"},"packages":{"mpmath":{"depends":[],"file_name":"mpmath.whl","sha256":")" +
            sha + R"("},"sympy":{"depends":["mpmath"],"file_name":"sympy.whl","sha256":")" + sha + R"("}}})");
  // The file's presence is what takes mpmath off the list: it is empty and its digest is not
  // `sha`, yet only sympy remains.
  write(runtime / "mpmath.whl", "");
  // "SymPy" finds the lock file's "sympy", so the lookup ignores case.
  auto wheels = wheels_needed(runtime, {"SymPy"});
  ASSERT_TRUE(wheels.ok()) << wheels.message();
  ASSERT_EQ(wheels->size(), 1u);
  EXPECT_EQ((*wheels)[0], (Wheel{"sympy", "sympy.whl", sha}));
}

TEST_F(PluginCommands, PageFormsSortTheirKeysAndLeaveOutWhatIsAbsent) {
  auto manifest = Manifest::parse(
      R"({"id":"a.b","name":"N","version":"1","licence":"MIT","tools":{"command":["python3"],"runtime":{"z":1,"a":2}},)"
      R"("lean":[{"name":"L","path":"lib"}],"python":{"packages":["sympy"]}})");
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  // Fields the manifest left out show as empty lists, empty strings or false, and the runtime
  // object written as z, a comes back as a, z.
  EXPECT_EQ(manifest_json(*manifest).dump(),
            R"({"authors":[],"dependencies":[],"description":"","id":"a.b","lean":[{"modules":[],"name":"L","path":"lib","toolchain":""}],)"
            R"("licence":"MIT","name":"N","packs":[],"python":{"packages":["sympy"]},"quorvane":"",)"
            R"("tools":{"command":["python3"],"permissions":{"files":"","network":false},"runtime":{"a":2,"z":1}},)"
            R"("version":"1","views":[]})");

  // Aggregate initialisation follows the declared order of the fields; the {} after "d" is the
  // source, filled in by the next two lines.
  quorvane_plugins::registry::Entry entry{"a.b", "N", "MIT", {"lean"}, "d", {}, {{"x", "ISC", "u"}}, "t", "1 MB", "h"};
  entry.source.git = "https://g";
  entry.source.rev = "v1";
  // Only the source members that were set appear, here git and rev.
  EXPECT_EQ(entry_json(entry).dump(),
            R"({"brings":[{"licence":"ISC","name":"x","url":"u"}],"description":"d","home":"h","id":"a.b","kinds":["lean"],)"
            R"("licence":"MIT","name":"N","size":"1 MB","source":{"git":"https://g","rev":"v1"},"trust":"t"})");

  // With neither a manifest nor a licence class, both turn into null and the error says why.
  quorvane_plugins::registry::InstalledPlugin broken{"dir", {}, {}, false, "why"};
  EXPECT_EQ(installed_json(broken).dump(),
            R"({"class":null,"enabled":false,"error":"why","id":"dir","manifest":null})");
  quorvane_plugins::registry::InstalledPlugin good{"a.b", *manifest, quorvane_plugins::LicenceClass::weak_copyleft,
                                                   true, {}};
  EXPECT_EQ(installed_json(good)["class"], "weak-copyleft");
  EXPECT_EQ(installed_json(good)["manifest"], manifest_json(*manifest));
}

}  // namespace
}  // namespace quorvane_lib::plugins
