/*
 * Turns the plug-in records into the JSON values the page reads. The writers nest: installed_json
 * calls manifest_json directly, entry_json reaches it through source_json, and manifest_json hands
 * its tools, Lean libraries, views and dependencies to writers of their own. They keep no state
 * and read only the record they are given, so the order of calls does not matter. Absent optional
 * members come out as null in installed_json and manifest_json, while source_json and
 * lean_lib_json leave the key out.
 */
#include "app/plugin_answers.hpp"

#include <string>

namespace quorvane_lib::plugins {

using nlohmann::json;

namespace {

// Starting from json::array() makes an empty vector come out as [] where a default-built json
// would be null. The items keep their order, and the writer runs once for each.
template <class T, class Writer>
json list(const std::vector<T>& items, Writer writer) {
  json out = json::array();
  for (const auto& item : items) out.push_back(writer(item));
  return out;
}

}  // namespace

json licence_json(quorvane_plugins::LicenceClass licence) {
  return std::string(quorvane_plugins::licence_class_text(licence));
}

json permissions_json(const quorvane_plugins::Permissions& permissions) {
  return {{"files", permissions.files}, {"network", permissions.network}};
}

json tools_json(const quorvane_plugins::ToolsSpec& tools) {
  // The runtime is handed on as the manifest has it; a built value sorts its keys.
  return {{"command", tools.command},
          {"permissions", permissions_json(tools.permissions)},
          {"runtime", json::parse(tools.runtime.dump())}};
}

// An empty git, rev or path is left out, so a library that has only a path gets no "git" or "rev"
// key at all.
json lean_lib_json(const quorvane_plugins::LeanLib& lib) {
  json out = {{"name", lib.name}, {"toolchain", lib.toolchain}, {"modules", lib.modules}};
  if (!lib.git.empty()) out["git"] = lib.git;
  if (!lib.rev.empty()) out["rev"] = lib.rev;
  if (!lib.path.empty()) out["path"] = lib.path;
  return out;
}

json view_json(const quorvane_plugins::View& view) { return {{"block", view.block}, {"entry", view.entry}}; }

json dependency_json(const quorvane_plugins::Dependency& dependency) {
  return {{"licence", dependency.licence}, {"name", dependency.name}, {"url", dependency.url}};
}

json python_libs_json(const quorvane_plugins::PythonLibs& python) { return {{"packages", python.packages}}; }

// python and tools are tested before they are dereferenced. Both arms of each conditional need one
// type, which is why the empty case is spelled json(nullptr).
json manifest_json(const quorvane_plugins::Manifest& m) {
  return {{"authors", m.authors},
          {"dependencies", list(m.dependencies, dependency_json)},
          {"description", m.description},
          {"id", m.id},
          {"lean", list(m.lean, lean_lib_json)},
          {"licence", m.licence},
          {"name", m.name},
          {"packs", m.packs},
          {"python", m.python ? python_libs_json(*m.python) : json(nullptr)},
          {"quorvane", m.quorvane},
          {"tools", m.tools ? tools_json(*m.tools) : json(nullptr)},
          {"version", m.version},
          {"views", list(m.views, view_json)}};
}

json source_json(const quorvane_plugins::registry::Source& source) {
  // An object from the start, so a source with nothing set is written as {} and not as null.
  json out = json::object();
  if (source.bundled) out["bundled"] = *source.bundled;
  if (source.git) out["git"] = *source.git;
  if (source.manifest) out["manifest"] = manifest_json(*source.manifest);
  if (!source.modules.empty()) out["modules"] = source.modules;
  if (source.rev) out["rev"] = *source.rev;
  return out;
}

json entry_json(const quorvane_plugins::registry::Entry& e) {
  return {{"brings", list(e.brings, dependency_json)},
          {"description", e.description},
          {"home", e.home},
          {"id", e.id},
          {"kinds", e.kinds},
          {"licence", e.licence},
          {"name", e.name},
          {"size", e.size},
          {"source", source_json(e.source)},
          {"trust", e.trust}};
}

json installed_json(const quorvane_plugins::registry::InstalledPlugin& p) {
  return {{"class", p.licence ? licence_json(*p.licence) : json(nullptr)},
          {"enabled", p.enabled},
          {"error", p.error ? json(*p.error) : json(nullptr)},
          {"id", p.id},
          {"manifest", p.manifest ? manifest_json(*p.manifest) : json(nullptr)}};
}

nlohmann::ordered_json python_status_json(const quorvane_plugins::registry::PythonStatus& status) {
  return quorvane_plugins::registry::to_ordered_json(status);
}

}  // namespace quorvane_lib::plugins
