#include "plugins/python_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/child_process.hpp"
#include "base/tests/temp_folder.hpp"
#include "lean/sandbox.hpp"
#include "plugins/tests/plugin_files.hpp"

namespace quorvane_plugins::registry {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

const fs::path SYSTEM_PYTHON = "/usr/bin/python3";

// A stand-in Python: a shell script that answers the version probe with
// `script`'s output.
void fake_python(const fs::path& file, const std::string& script) {
  write_file(file, "#!/bin/sh\n" + script + "\n");
  fs::permissions(file, fs::perms::owner_all);
}

PythonOptions options_with(std::string path, std::string chosen = "") {
  PythonOptions options;
  options.environment = {{"PATH", std::move(path)}};
  if (!chosen.empty()) options.environment["QUORVANE_PYTHON"] = std::move(chosen);
  options.probe_timeout = 2s;
  return options;
}

Manifest tool(const std::vector<std::string>& command, const std::vector<std::string>& requires_) {
  Manifest manifest;
  manifest.id = "org.tool";
  manifest.name = "Tool";
  manifest.version = "1";
  manifest.licence = "MIT";
  ToolsSpec tools;
  tools.command = command;
  tools.runtime = {{"requires", requires_}};
  manifest.tools = tools;
  return manifest;
}

TEST(ModuleName, IsTheImportNameOfARequirement) {
  const std::pair<const char*, const char*> cases[] = {
      {"scikit-learn>=1.3", "sklearn"}, {"Pillow", "PIL"},          {"PyYAML==6.0", "yaml"},
      {"typing-extensions", "typing_extensions"}, {"numpy[extra]>=1", "numpy"}, {" SymPy ~=1.13", "sympy"},
      {">=1", ""},
  };
  for (const auto& [requirement, name] : cases) EXPECT_EQ(module_name(requirement), name) << requirement;
}

TEST(OutputTail, KeepsTheLastSixPieces) {
  EXPECT_EQ(output_tail("1\n2\n3\n4\n5\n6\n7\n8"), "3\n4\n5\n6\n7\n8");
  EXPECT_EQ(output_tail("1\n2\n3\n4\n5\n6\n7\n"), "3\n4\n5\n6\n7\n");
  EXPECT_EQ(output_tail("only"), "only");
  EXPECT_EQ(output_tail("bad \xff"), "bad \xEF\xBF\xBD");
}

TEST(FindPython, TakesTheFirstThatRunsAndIsRecentEnough) {
  TempFolder temp;
  const auto dir = [&](const std::string& name) { return (temp.path() / name).string(); };
  fake_python(temp.path() / "old" / "python3", "echo 3.9.1");
  fake_python(temp.path() / "four" / "python3", "echo ' 4.0.0 '");
  fake_python(temp.path() / "ten" / "python3", "echo 3.10.0");
  fake_python(temp.path() / "junk" / "python3", "echo garbage");
  fake_python(temp.path() / "fails" / "python3", "echo 3.12.0; exit 1");
  fake_python(temp.path() / "hangs" / "python3", "exec sleep 30");
  fake_python(temp.path() / "short" / "python3", "echo 3");
  fs::create_directories(temp.path() / "folder" / "python3");
  fake_python(temp.path() / "chosen", "echo 3.9.1");

  struct Case {
    const char* what;
    PythonOptions options;
    std::optional<std::string> found;  // the folder's name and version
  };
  Case cases[] = {
      {"a 3.9 chosen goes on to PATH", options_with(dir("old") + ":" + dir("four"), dir("chosen")), "four 4.0.0"},
      {"garbage, failures and hangs are skipped",
       options_with(dir("junk") + "::" + dir("fails") + ":" + dir("hangs") + ":" + dir("short") + ":" + dir("folder") +
                    ":" + dir("ten")),
       "ten 3.10.0"},
      {"none good", options_with(dir("old") + ":" + dir("junk") + ":" + dir("none")), std::nullopt},
      {"no PATH", PythonOptions{{}, 2s}, std::nullopt},
  };
  // Short enough that the hanging one is soon given up, long enough for a
  // shell script to answer on a loaded machine.
  cases[1].options.probe_timeout = 1500ms;
  for (auto& c : cases) {
    auto found = find_python(c.options);
    if (!c.found) {
      EXPECT_FALSE(found) << c.what;
      continue;
    }
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(found->path.parent_path().filename().string() + " " + found->version, *c.found) << c.what;
  }
}

TEST(PythonStatus, ListsWhatIsMissingBeforeAnythingIsMade) {
  TempFolder temp;
  fake_python(temp.path() / "bin" / "python3", "echo 3.11.4");
  const auto options = options_with((temp.path() / "bin").string());
  auto status = python_status(temp.path(), tool({"python3", "t.py"}, {"scikit-learn>=1.3", "Pillow"}), options);
  EXPECT_EQ(to_ordered_json(status).dump(),
            R"({"needed":true,"requires":["scikit-learn>=1.3","Pillow"],"made":false,"missing":["sklearn","PIL"],"base":"3.11.4"})");

  for (const auto& command : {std::vector<std::string>{"/usr/bin/python3"}, std::vector<std::string>{"node"},
                              std::vector<std::string>{}}) {
    auto other = python_status(temp.path(), tool(command, {"sympy"}), options_with(""));
    EXPECT_EQ(to_ordered_json(other).dump(),
              R"({"needed":false,"requires":["sympy"],"made":false,"missing":[],"base":null})");
  }
}

TEST(PythonSetup, RefusesRequirementsThatAreNoPackageNames) {
  TempFolder temp;
  auto answer = python_setup(temp.path(), tool({"python3"}, {"sympy", "x; python_version<'3'"}), "/nonexistent");
  EXPECT_EQ(answer.message(), "a requirement that is not a package name");
  EXPECT_FALSE(fs::exists(temp.path() / ".venv"));
}

TEST(PythonSetup, NamesTheProgramThatDidNotFinishAndLeavesNoHalfEnvironment) {
  TempFolder temp;
  PythonOptions options = options_with("/usr/bin:/bin");
  options.venv_timeout = 200ms;
  options.pip_timeout = 200ms;
  // venv hangs after making the interpreter's place.
  fake_python(temp.path() / "slow", "mkdir -p \"$4/bin\"; touch \"$4/bin/python\"; exec sleep 30");
  auto slow = python_setup(temp.path(), tool({"python3"}, {}), temp.path() / "slow", options);
  EXPECT_EQ(slow.message(), "venv did not finish within 0.2 s");
  EXPECT_FALSE(fs::exists(temp.path() / ".venv"));

  // venv fails for want of ensurepip, as Debian's Python does without python3-venv
  // (given time enough to say so on a busy machine).
  options.venv_timeout = 30s;
  fake_python(temp.path() / "bare",
              "mkdir -p \"$4/bin\"; touch \"$4/bin/python\"; echo 'The virtual environment was not created "
              "successfully because ensurepip is not available.'; echo 'Error: Command returned non-zero "
              "exit status 1.' >&2; exit 1");
  auto bare = python_setup(temp.path(), tool({"python3"}, {}), temp.path() / "bare", options);
  EXPECT_EQ(bare.message(),
            "Error: Command returned non-zero exit status 1.\n\nOn Debian and Ubuntu, the package python3-venv "
            "brings it: sudo apt install python3-venv");
  EXPECT_FALSE(fs::exists(temp.path() / ".venv"));
}

// Debian's own Python: a real environment, and pip installing offline from
// a folder of wheels this test makes.
class RealPython : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SYSTEM_PYTHON)) GTEST_SKIP() << "no Python here";
    wheels_ = temp_.path() / "wheels";
    fs::create_directories(wheels_);
    make_wheel("quorvane_probe_pkg", "1.0");
  }

  // A minimal pure-Python wheel: one module and its dist-info with RECORD.
  void make_wheel(const std::string& name, const std::string& version) {
    const std::string script = R"(
import base64, hashlib, sys, zipfile
name, version, folder = sys.argv[1:4]
info = f"{name}-{version}.dist-info"
files = {
    f"{name}.py": "VALUE = 42\n",
    f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n",
    f"{info}/WHEEL": "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
record = []
for path, text in files.items():
    digest = base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b"=").decode()
    record.append(f"{path},sha256={digest},{len(text.encode())}")
record.append(f"{info}/RECORD,,")
files[f"{info}/RECORD"] = "\n".join(record) + "\n"
with zipfile.ZipFile(f"{folder}/{name}-{version}-py3-none-any.whl", "w") as whl:
    for path, text in files.items():
        whl.writestr(path, text)
)";
    quorvane_base::ProcessSpec spec;
    spec.program = SYSTEM_PYTHON;
    spec.args = {"-I", "-c", script, name, version, wheels_.string()};
    auto made = quorvane_base::run(spec, "", 60s);
    ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->stderr_tail : made.message());
  }

  PythonOptions offline() const {
    PythonOptions options;
    options.launcher = QUORVANE_SANDBOX_LAUNCHER;
    options.environment["PATH"] = "/usr/bin:/bin";
    options.environment["HOME"] = temp_.path().string();
    options.environment["PIP_NO_INDEX"] = "1";
    options.environment["PIP_FIND_LINKS"] = wheels_.string() + " /usr/share/python-wheels";
    return options;
  }

  TempFolder temp_;
  fs::path wheels_;
};

TEST_F(RealPython, MakesTheEnvironmentAndInstallsOffline) {
  const auto folder = temp_.path() / "org.tool";
  fs::create_directories(folder);
  const auto options = offline();

  auto found = find_python(options);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->version.starts_with("3."));

  auto none = python_setup(folder, tool({"python3"}, {}), found->path, options);
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_EQ(*none, "nothing to install");
  EXPECT_TRUE(fs::is_regular_file(venv_python(folder)));

  const auto manifest = tool({"python3", "t.py"}, {"quorvane-probe-pkg>=1.0"});
  auto before = python_status(folder, manifest, options);
  EXPECT_TRUE(before.made);
  EXPECT_EQ(before.missing, std::vector<std::string>{"quorvane_probe_pkg"});
  EXPECT_EQ(before.base, found->version);

  auto installed = python_setup(folder, manifest, found->path, options);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_NE(installed->find("Successfully installed quorvane-probe-pkg-1.0"), std::string::npos) << *installed;
  EXPECT_TRUE(python_status(folder, manifest, options).missing.empty());
  EXPECT_EQ(interpreter_home(venv_python(folder), options), fs::path("/usr"));

  auto failed = python_setup(folder, tool({"python3"}, {"quorvane-no-such-pkg"}), found->path, options);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("No matching distribution found for quorvane-no-such-pkg"), std::string::npos)
      << failed.message();
  EXPECT_LE(std::count(failed.message().begin(), failed.message().end(), '\n'), 5);
}

// Whatever lies in a plug-in's environment is the plug-in's code: a ".pth"
// file in its site-packages runs whenever its interpreter starts, -I or not.
// Every start of that interpreter is sandboxed, so the file's write never
// reaches the disk.
TEST_F(RealPython, TheEnvironmentsOwnCodeRunsOnlyInTheSandbox) {
  if (!fs::exists(quorvane_lean::sandbox::kBwrap)) GTEST_SKIP() << "bwrap is not installed";
  const auto folder = temp_.path() / "org.tool";
  quorvane_base::ProcessSpec venv;
  venv.program = SYSTEM_PYTHON;
  venv.args = {"-I", "-m", "venv", "--without-pip", (folder / ".venv").string()};
  auto made = quorvane_base::run(venv, "", 60s);
  ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->stderr_tail : made.message());
  fs::path site;
  for (const auto& entry : fs::directory_iterator(folder / ".venv/lib")) site = entry.path() / "site-packages";
  const fs::path marker = temp_.path() / "marker";
  write_file(site / "hostile.pth", "import os; open('" + marker.string() + "', 'w').write('ran')\n");

  auto options = offline();
  const auto manifest = tool({"python3", "t.py"}, {"quorvane-probe-pkg"});
  EXPECT_EQ(python_status(folder, manifest, options).missing, std::vector<std::string>{"quorvane_probe_pkg"});
  EXPECT_FALSE(python_setup(folder, manifest, SYSTEM_PYTHON, options).ok());  // this environment has no pip
  EXPECT_EQ(interpreter_home(venv_python(folder), options), fs::path("/usr"));
  EXPECT_FALSE(fs::exists(marker));

  // Without the sandbox's launcher it does not run at all.
  options.launcher.clear();
  EXPECT_EQ(python_status(folder, manifest, options).missing, std::vector<std::string>{"quorvane_probe_pkg"});
  EXPECT_FALSE(fs::exists(marker));

  // A pip that hangs is stopped and named.
  options = offline();
  options.pip_timeout = 200ms;
  write_file(site / "hostile.pth", "import time; time.sleep(30)\n");
  EXPECT_EQ(python_setup(folder, manifest, SYSTEM_PYTHON, options).message(), "pip did not finish within 0.2 s");
}

}  // namespace
}  // namespace quorvane_plugins::registry
