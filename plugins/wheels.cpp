/*
 * Turns package names into an ordered list of wheels by walking the "depends" lists of a lock file
 * depth first. wheels_for checks the lock's outer shape and starts one resolve_wheel per name;
 * they all share one Resolution, so a package reached by several routes is listed once. The first
 * failure ends the walk and the partial list is dropped.
 */
#include "plugins/wheels.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane_plugins::registry {

using quorvane_base::fail;
using quorvane_base::Result;

// Only ASCII letters change case, and signs are replaced one for one: "Foo._Bar" becomes
// "foo--bar".
std::string normalise_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '.' || c == '_') c = '-';
  }
  return out;
}

namespace {

// Holds references, so the lock and skip must outlive it. The seen list has lock keys, not names
// as asked for, so two spellings of one package count once.
struct Resolution {
  const nlohmann::json& packages;
  const std::function<bool(const std::string&)>& skip;
  std::vector<std::string> seen;
  std::vector<Wheel> wheels;
};

// One name and, before it, what it depends on. The seen list ends cycles;
// the depth of the recursion is bounded by the lock file's package count.
Result<void> resolve_wheel(Resolution& r, const std::string& name) {
  const std::string wanted = normalise_name(name);
  auto found = std::find_if(r.packages.items().begin(), r.packages.items().end(),
                            [&](const auto& item) { return normalise_name(item.key()) == wanted; });
  if (found == r.packages.items().end()) return fail(fmt::format("Pyodide has no package {}", name));
  const std::string key = found.key();
  if (std::find(r.seen.begin(), r.seen.end(), key) != r.seen.end()) return {};
  // Marked before its dependencies are walked: if a and b depend on each other, asking for a meets
  // a again under b, returns there, and lists b, then a.
  r.seen.push_back(key);
  const nlohmann::json& entry = found.value();
  if (entry.is_object()) {
    if (auto depends = entry.find("depends"); depends != entry.end() && depends->is_array()) {
      for (const auto& dependency : *depends) {
        if (!dependency.is_string()) continue;
        if (auto resolved = resolve_wheel(r, dependency.get<std::string>()); !resolved.ok()) return resolved;
      }
    }
  }
  const auto file = entry.is_object() ? entry.find("file_name") : entry.end();
  if (!entry.is_object() || file == entry.end() || !file->is_string()) return fail("a package without a file");
  const auto sha = entry.find("sha256");
  if (sha == entry.end() || !sha->is_string()) return fail("a package without a sha256");
  const std::string file_name = file->get<std::string>();
  const std::string checksum = sha->get<std::string>();
  // The name later becomes part of a URL and of a path, hence no separators and no leading dot.
  if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos || file_name.starts_with('.') || checksum.size() != 64) {
    return fail(fmt::format("{}: an odd entry in the lock file", key));
  }
  // Asked last, so even a skipped package needs a valid entry.
  if (!r.skip(file_name)) r.wheels.push_back(Wheel{key, file_name, checksum});
  return {};
}

}  // namespace

Result<std::vector<Wheel>> wheels_for(const nlohmann::json& lock, const std::vector<std::string>& names,
                                      const std::function<bool(const std::string&)>& skip) {
  const auto packages = lock.is_object() ? lock.find("packages") : lock.end();
  if (!lock.is_object() || packages == lock.end() || !packages->is_object()) {
    return fail("pyodide-lock.json: no packages");
  }
  Resolution r{*packages, skip, {}, {}};
  for (const auto& name : names) {
    if (auto resolved = resolve_wheel(r, name); !resolved.ok()) return resolved.error();
  }
  return std::move(r.wheels);
}

}  // namespace quorvane_plugins::registry
