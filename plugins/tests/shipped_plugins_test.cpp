// The plug-ins that come with the program, read from the repository's
// resources/plugins exactly as the program reads them at run time: the
// catalogue, each bundled folder's manifest, the installation, and the
// SymPy and SciPy tool answering in the real sandbox.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/child_process.hpp"
#include "base/tests/temp_folder.hpp"
#include "lean/sandbox.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/licence.hpp"
#include "plugins/manifest.hpp"
#include "plugins/python_env.hpp"
#include "plugins/registry.hpp"
#include "plugins/tool_start.hpp"

namespace quorvane_plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const fs::path kSource = QUORVANE_SOURCE_DIR;
const fs::path kResourcePlugins = kSource / "resources" / "plugins";
constexpr const char* kSympyScipy = "org.quorvane.sympy-scipy";

registry::Catalogue shipped_catalogue() {
  auto catalogue = registry::Catalogue::load(kResourcePlugins / "catalogue.json");
  if (!catalogue) throw std::runtime_error(catalogue.message());
  return *catalogue;
}

TEST(ShippedPlugins, EveryCatalogueEntryInstallsWhatItDescribes) {
  auto loaded = registry::Catalogue::load(kResourcePlugins / "catalogue.json");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_NE(loaded->get(kSympyScipy), nullptr) << "a new user's catalogue offers the SymPy and SciPy plug-in";
  for (const auto& entry : loaded->entries) {
    SCOPED_TRACE(entry.id);
    EXPECT_FALSE(entry.description.empty());
    EXPECT_FALSE(entry.kinds.empty());
    ASSERT_TRUE(entry.source.bundled || entry.source.manifest || (entry.source.git && entry.source.rev))
        << "an entry with nothing to install";
    if (!entry.source.bundled) continue;
    auto manifest = Manifest::load(kResourcePlugins / *entry.source.bundled);
    ASSERT_TRUE(manifest.ok()) << manifest.message();
    // Installing answers "the bundled folder holds …" when these differ.
    EXPECT_EQ(manifest->id, entry.id);
    EXPECT_EQ(manifest->name, entry.name);
    EXPECT_EQ(manifest->licence, entry.licence);
    EXPECT_EQ(licence_class(manifest->licence), LicenceClass::permissive);
    // The card's "Brings …" is what the plug-in itself declares.
    EXPECT_EQ(entry.brings, manifest->dependencies);
    for (const auto& brought : manifest->dependencies) {
      EXPECT_EQ(licence_class(brought.licence), LicenceClass::permissive) << brought.name;
      EXPECT_EQ(brought.url.rfind("https://", 0), 0u) << brought.name;
    }
    const bool has_tools = manifest->tools.has_value();
    EXPECT_EQ(has_tools, std::find(entry.kinds.begin(), entry.kinds.end(), "tools") != entry.kinds.end());
    if (has_tools) {
      const auto& command = manifest->tools->command;
      ASSERT_GE(command.size(), 2u);
      EXPECT_EQ(command[0], "python3") << "tools run with their own environment's Python";
      EXPECT_TRUE(fs::is_regular_file(kResourcePlugins / *entry.source.bundled / command[1])) << command[1];
      for (const auto& requirement : requirements(*manifest->tools)) {
        EXPECT_TRUE(package_name_ok(requirement, true)) << requirement;
      }
    }
  }
}

// A file of a bundled plug-in that the bundle's resource map leaves out is
// missing from the packaged program.
TEST(ShippedPlugins, EveryShippedFileIsInTheBundlesResources) {
  std::ifstream in(kSource / "frontend" / "quorvane.conf.json");
  const json config = json::parse(in);
  const json& resources = config.at("bundle").at("resources");
  std::set<std::string> shipped;
  for (const auto& item : fs::recursive_directory_iterator(kResourcePlugins)) {
    if (!item.is_regular_file() || item.path().string().find("__pycache__") != std::string::npos) continue;
    shipped.insert(fs::relative(item.path(), kResourcePlugins).generic_string());
  }
  ASSERT_TRUE(shipped.count("catalogue.json"));
  for (const auto& file : shipped) {
    const std::string key = "../plugins/" + file;
    ASSERT_TRUE(resources.contains(key)) << key;
    EXPECT_EQ(resources.at(key), "plugins/" + file);
  }
}

class SympyScipyTest : public ::testing::Test {
 protected:
  quorvane_base::testing::TempFolder temp_;
  fs::path plugins_ = temp_.path() / "plugins";
};

TEST_F(SympyScipyTest, InstallsFromTheCatalogueAndAsksForItsPython) {
  const auto catalogue = shipped_catalogue();
  registry::Registry reg(plugins_);
  ASSERT_TRUE(reg.install_entry(*catalogue.get(kSympyScipy), kResourcePlugins).ok());
  const auto installed = reg.installed();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].id, kSympyScipy);
  EXPECT_TRUE(installed[0].enabled);
  EXPECT_TRUE(fs::is_regular_file(plugins_ / kSympyScipy / "server.py"));

  const auto status = registry::python_status(plugins_ / kSympyScipy, *installed[0].manifest);
  EXPECT_TRUE(status.needed);
  EXPECT_EQ(status.requires_, (std::vector<std::string>{"sympy>=1.11", "scipy>=1.10"}));
  EXPECT_FALSE(status.made);
  EXPECT_EQ(status.missing, (std::vector<std::string>{"sympy", "scipy"}));
}

// Its environment made from Debian's Python with the system's packages (no
// package index here), the tool is started the program's way, in the sandbox.
TEST_F(SympyScipyTest, AnswersInTheSandboxAndRefusesPython) {
  const fs::path python = "/usr/bin/python3";
  if (!fs::exists(quorvane_lean::sandbox::kBwrap)) GTEST_SKIP() << "bwrap is not installed";
  if (!fs::exists(python)) GTEST_SKIP() << "no Python here";
  registry::Registry reg(plugins_);
  ASSERT_TRUE(reg.install_entry(*shipped_catalogue().get(kSympyScipy), kResourcePlugins).ok());

  quorvane_base::ProcessSpec venv;
  venv.program = python;
  venv.args = {"-m", "venv", "--system-site-packages", "--without-pip", (plugins_ / kSympyScipy / ".venv").string()};
  venv.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", temp_.path().string()}};
  auto made = quorvane_base::run(venv, "", 60s);
  ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->stderr_tail : made.message());
  // The environment's own interpreter runs only in the sandbox.
  registry::PythonOptions probe;
  probe.launcher = QUORVANE_SANDBOX_LAUNCHER;
  if (!registry::missing_modules(registry::venv_python(plugins_ / kSympyScipy), {"sympy"}, probe).empty()) {
    GTEST_SKIP() << "Debian's python3-sympy is not installed";
  }

  tools::StartOptions options;
  options.launcher = QUORVANE_SANDBOX_LAUNCHER;
  options.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", temp_.path().string()}};
  {
    auto tool = tools::start(reg, kSympyScipy, options);
    ASSERT_TRUE(tool.ok()) << tool.message();
    auto listed = tool->list_tools();
    ASSERT_TRUE(listed.ok()) << listed.message();
    std::set<std::string> names;
    for (const auto& item : *listed) names.insert(item.at("name").get<std::string>());
    EXPECT_TRUE(names.count("differentiate") && names.count("integrate_numeric")) << json(*listed).dump();
  }
  {
    auto tool = tools::start(reg, kSympyScipy, options);
    ASSERT_TRUE(tool.ok()) << tool.message();
    auto answer = tool->call("integrate", {{"expression", "1/(1 + x^2)"}, {"lower", 0}, {"upper", 1}});
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->value("isError", true), false) << answer->dump();
    EXPECT_EQ((*answer)["structuredContent"]["answer"], "pi/4") << answer->dump();
  }
  {
    auto tool = tools::start(reg, kSympyScipy, options);
    ASSERT_TRUE(tool.ok()) << tool.message();
    auto answer = tool->call("simplify", {{"expression", "__import__('os').system('id')"}});
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->value("isError", false), true) << answer->dump();
  }
}

}  // namespace
}  // namespace quorvane_plugins
