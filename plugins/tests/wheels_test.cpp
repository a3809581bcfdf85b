#include "plugins/wheels.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace quorvane_plugins::registry {
namespace {

const std::string SHA(64, 'a');

nlohmann::json package(nlohmann::json depends, const std::string& file, const std::string& sha = SHA) {
  return {{"depends", depends}, {"file_name", file}, {"sha256", sha}};
}

std::string resolved(const nlohmann::json& lock, std::vector<std::string> names,
                     std::function<bool(const std::string&)> skip = [](const std::string&) { return false; }) {
  auto wheels = wheels_for(lock, names, skip);
  if (!wheels.ok()) return wheels.message();
  std::string out;
  for (const auto& w : *wheels) out += (out.empty() ? "" : " ") + w.package;
  return out;
}

TEST(WheelsFor, ResolvesDependenciesFirstEachOnce) {
  nlohmann::json lock = {{"packages",
                          {{"a", package({"b", "c"}, "a.whl")},
                           {"b", package({"c", "b"}, "b.whl")},
                           {"c", package({"a"}, "c.whl")},
                           {"zope-interface", package(nlohmann::json::array(), "z.whl")},
                           {"odd", package(nlohmann::json::array(), ".hidden.whl")},
                           {"slash", package(nlohmann::json::array(), "x/y.whl")},
                           {"backslash", package(nlohmann::json::array(), "x\\y.whl")},
                           {"short", package(nlohmann::json::array(), "s.whl", "abc")},
                           {"nofile", {{"sha256", SHA}}},
                           {"nosha", {{"file_name", "n.whl"}}},
                           {"deps-odd", package({"c", 5, "odd"}, "d.whl")}}}};
  struct Case {
    std::vector<std::string> names;
    std::string answer;
  };
  const Case cases[] = {
      {{"a"}, "c b a"},
      {{"c", "a", "c"}, "b a c"},
      {{"Zope.Interface"}, "zope-interface"},
      {{"ZOPE_interface", "zope-interface"}, "zope-interface"},
      {{"none"}, "Pyodide has no package none"},
      {{"a", "Nope"}, "Pyodide has no package Nope"},
      {{"odd"}, "odd: an odd entry in the lock file"},
      {{"slash"}, "slash: an odd entry in the lock file"},
      {{"backslash"}, "backslash: an odd entry in the lock file"},
      {{"short"}, "short: an odd entry in the lock file"},
      {{"nofile"}, "a package without a file"},
      {{"nosha"}, "a package without a sha256"},
      {{"deps-odd"}, "odd: an odd entry in the lock file"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(lock, c.names), c.answer) << c.names.front();
  // Files already there are left out; what they depend on is still resolved.
  EXPECT_EQ(resolved(lock, {"a"}, [](const std::string& file) { return file == "b.whl"; }), "c a");
  EXPECT_EQ(resolved(nlohmann::json::object(), {"a"}), "pyodide-lock.json: no packages");
  EXPECT_EQ(resolved({{"packages", nlohmann::json::array()}}, {"a"}), "pyodide-lock.json: no packages");
}

// The lock file of the runtime the page loads, from the front-end's modules.
TEST(WheelsFor, ResolvesTheRuntimesFourPackagesInTheRealLockFile) {
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/frontend/node_modules/pyodide/pyodide-lock.json");
  if (!in) GTEST_SKIP() << "the front-end's modules are not installed";
  const auto lock = nlohmann::json::parse(in);
  ASSERT_EQ(lock["info"]["version"], "0.27.2");
  auto wheels = wheels_for(lock, {"numpy", "scipy", "sympy", "matplotlib"}, [](const std::string&) { return false; });
  ASSERT_TRUE(wheels.ok()) << wheels.message();
  std::set<std::string> placed;
  for (const auto& wheel : *wheels) {
    EXPECT_TRUE(placed.insert(wheel.package).second) << wheel.package << " twice";
    for (const auto& dependency : lock["packages"][wheel.package]["depends"]) {
      const std::string name = normalise_name(dependency.get<std::string>());
      bool before = false;
      for (const auto& p : placed) before = before || normalise_name(p) == name;
      EXPECT_TRUE(before) << wheel.package << " before its dependency " << name;
    }
    EXPECT_EQ(wheel.file_name, lock["packages"][wheel.package]["file_name"]);
  }
  for (const char* name : {"numpy", "scipy", "sympy", "matplotlib", "mpmath"}) EXPECT_TRUE(placed.count(name)) << name;
}

}  // namespace
}  // namespace quorvane_plugins::registry
