#pragma once
// A plug-in's manifest, "quorvane-plugin.json": its records, reading them
// from a folder or a text, the nine validation rules in their order, the
// rules for requirement strings, package names and relative paths, finding
// plug-in folders, and the JSON form the records are written back in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "plugins/licence.hpp"

namespace quorvane_plugins {

inline constexpr std::string_view MANIFEST_FILE = "quorvane-plugin.json";

struct Permissions {
  bool network = false;
  std::string files;
  bool operator==(const Permissions&) const = default;
};

struct ToolsSpec {
  std::vector<std::string> command;
  // Carried unread except for "requires"; kept in the order it was written.
  nlohmann::ordered_json runtime;
  Permissions permissions;
  bool operator==(const ToolsSpec&) const = default;
};

struct LeanLib {
  std::string name;
  std::string git;
  std::string rev;
  std::string path;
  std::string toolchain;
  std::vector<std::string> modules;
  bool operator==(const LeanLib&) const = default;
};

struct View {
  std::string block;
  std::string entry;
  bool operator==(const View&) const = default;
};

struct Dependency {
  std::string name;
  std::string licence;
  std::string url;
  bool operator==(const Dependency&) const = default;
};

struct PythonLibs {
  std::vector<std::string> packages;
  bool operator==(const PythonLibs&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::string licence;
  std::vector<std::string> authors;
  std::string description;
  std::string quorvane;
  std::optional<ToolsSpec> tools;
  std::vector<LeanLib> lean;
  std::vector<View> views;
  std::vector<std::string> packs;
  std::optional<PythonLibs> python;
  std::vector<Dependency> dependencies;
  bool operator==(const Manifest&) const = default;

  // "{folder}/quorvane-plugin.json" read and parsed; a file that cannot be
  // read (or is not UTF-8) is "{file}: {system message}".
  static quorvane_base::Result<Manifest> load(const std::filesystem::path& folder);
  // The text read and validated; a reading failure is
  // "quorvane-plugin.json: {reader message} at line {L} column {C}", a
  // validation failure the bare rule message.
  static quorvane_base::Result<Manifest> parse(std::string_view text);
  // The first of the nine rules that fails, in order.
  static quorvane_base::Result<void> validate(const Manifest& manifest);
};

// The string items of the tool's runtime "requires", in order; anything
// else there is skipped.
std::vector<std::string> requirements(const ToolsSpec& tools);

// A package name (1 to 80 bytes of letters, digits, ".", "_", "-", starting
// with a letter or digit), with, when `version_allowed`, a version part of at
// most 40 bytes from the first of "<>=!~" on.
bool package_name_ok(std::string_view text, bool version_allowed);

// Not empty, not starting with "/", and no component (split at "/" and "\")
// equal to "..".
bool relative_path_ok(std::string_view text);

// The first word of `tools.command`: a bare name or a path that
// `relative_path_ok` accepts; "tools.command `{}`: a program name, or a path
// inside the plugin's folder" otherwise.
quorvane_base::Result<void> tool_program_ok(std::string_view program);
std::string tool_program_refusal(std::string_view program);

// One plug-in folder found by `discover`: its manifest and licence class, or
// why the manifest was refused.
struct DiscoveredPlugin {
  std::filesystem::path dir;
  std::optional<Manifest> manifest;
  std::optional<LicenceClass> licence;  // the class of the manifest's licence
  std::optional<std::string> error;
};

// The folders under each root (in order) that hold a "quorvane-plugin.json"
// file, each root's sorted by name, each loaded. Roots that cannot be listed
// give nothing; discovery never fails.
std::vector<DiscoveredPlugin> discover(const std::vector<std::filesystem::path>& roots);

// The JSON forms in field order: every key written, `tools` and `python`
// null when absent, a Lean library's `git`, `rev` and `path` left out when
// empty.
nlohmann::ordered_json to_ordered_json(const Manifest& manifest);
nlohmann::ordered_json to_ordered_json(const ToolsSpec& tools);
nlohmann::ordered_json to_ordered_json(const LeanLib& lib);
nlohmann::ordered_json to_ordered_json(const Dependency& dependency);

// A JSON value as the manifest and "state.json" files hold it: indented by
// two spaces, non-ASCII escaped, no line feed at the end (the form Python's
// json.dumps(value, indent=2) gives).
std::string pretty_file_text(const nlohmann::ordered_json& value);

}  // namespace quorvane_plugins
