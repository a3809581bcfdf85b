#include "plugins/manifest.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "plugins/record_sinks.hpp"
#include "plugins/unicode_text.hpp"

namespace quorvane_plugins {

namespace records {

using std::make_unique;

template <>
struct Kind<Permissions> {
  static constexpr std::string_view name = "struct Permissions";
  static const std::vector<Field<Permissions>>& fields() {
    static const std::vector<Field<Permissions>> list{
        {"network", "", false, [](Permissions& p) { return bool_sink(p.network); }},
        {"files", "", false, [](Permissions& p) { return string_sink(p.files); }},
    };
    return list;
  }
};

template <>
struct Kind<ToolsSpec> {
  static constexpr std::string_view name = "struct ToolsSpec";
  static const std::vector<Field<ToolsSpec>>& fields() {
    static const std::vector<Field<ToolsSpec>> list{
        {"command", "", true, [](ToolsSpec& t) { return strings_sink(t.command); }},
        {"runtime", "", false, [](ToolsSpec& t) { return ordered_json_sink(t.runtime); }},
        {"permissions", "", false, [](ToolsSpec& t) { return struct_sink(t.permissions); }},
    };
    return list;
  }
};

template <>
struct Kind<LeanLib> {
  static constexpr std::string_view name = "struct LeanLib";
  static const std::vector<Field<LeanLib>>& fields() {
    static const std::vector<Field<LeanLib>> list{
        {"name", "", true, [](LeanLib& l) { return string_sink(l.name); }},
        {"git", "", false, [](LeanLib& l) { return string_sink(l.git); }},
        {"rev", "", false, [](LeanLib& l) { return string_sink(l.rev); }},
        {"path", "", false, [](LeanLib& l) { return string_sink(l.path); }},
        {"toolchain", "", false, [](LeanLib& l) { return string_sink(l.toolchain); }},
        {"modules", "", false, [](LeanLib& l) { return strings_sink(l.modules); }},
    };
    return list;
  }
};

template <>
struct Kind<View> {
  static constexpr std::string_view name = "struct View";
  static const std::vector<Field<View>>& fields() {
    static const std::vector<Field<View>> list{
        {"block", "", true, [](View& v) { return string_sink(v.block); }},
        {"entry", "", true, [](View& v) { return string_sink(v.entry); }},
    };
    return list;
  }
};

template <>
struct Kind<Dependency> {
  static constexpr std::string_view name = "struct Dependency";
  static const std::vector<Field<Dependency>>& fields() {
    static const std::vector<Field<Dependency>> list{
        {"name", "", true, [](Dependency& d) { return string_sink(d.name); }},
        {"licence", "", true, [](Dependency& d) { return string_sink(d.licence); }},
        {"url", "", false, [](Dependency& d) { return string_sink(d.url); }},
    };
    return list;
  }
};

template <>
struct Kind<PythonLibs> {
  static constexpr std::string_view name = "struct PythonLibs";
  static const std::vector<Field<PythonLibs>>& fields() {
    static const std::vector<Field<PythonLibs>> list{
        {"packages", "", true, [](PythonLibs& p) { return strings_sink(p.packages); }},
    };
    return list;
  }
};

template <>
struct Kind<Manifest> {
  static constexpr std::string_view name = "struct Manifest";
  static const std::vector<Field<Manifest>>& fields() {
    static const std::vector<Field<Manifest>> list{
        {"id", "", true, [](Manifest& m) { return string_sink(m.id); }},
        {"name", "", true, [](Manifest& m) { return string_sink(m.name); }},
        {"version", "", true, [](Manifest& m) { return string_sink(m.version); }},
        {"licence", "", true, [](Manifest& m) { return string_sink(m.licence); }},
        {"authors", "", false, [](Manifest& m) { return strings_sink(m.authors); }},
        {"description", "", false, [](Manifest& m) { return string_sink(m.description); }},
        {"quorvane", "", false, [](Manifest& m) { return string_sink(m.quorvane); }},
        {"tools", "", false, [](Manifest& m) { return optional_struct_sink(m.tools); }},
        {"lean", "", false,
         [](Manifest& m) { return array_sink<LeanLib>(m.lean, &struct_sink<LeanLib>); }},
        {"views", "", false, [](Manifest& m) { return array_sink<View>(m.views, &struct_sink<View>); }},
        {"packs", "", false, [](Manifest& m) { return strings_sink(m.packs); }},
        {"python", "", false, [](Manifest& m) { return optional_struct_sink(m.python); }},
        {"dependencies", "", false,
         [](Manifest& m) { return array_sink<Dependency>(m.dependencies, &struct_sink<Dependency>); }},
    };
    return list;
  }
};

std::unique_ptr<Sink> manifest_sink(Manifest& target) { return struct_sink(target); }
std::unique_ptr<Sink> dependency_sink(Dependency& target) { return struct_sink(target); }

}  // namespace records

namespace {

using quorvane_base::fail;
using quorvane_base::Result;

// Larger manifests are no plug-in's; the bound keeps a stray huge file from
// being read whole.
constexpr std::uintmax_t MAX_MANIFEST_BYTES = std::uintmax_t{64} << 20;

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool id_ok(std::string_view id) {
  if (id.size() > 100 || id.find('.') == std::string_view::npos || id.starts_with('.')) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-' || c == '.'; });
}

bool lean_entry_ok(const LeanLib& lib) {
  const bool folder = relative_path_ok(lib.path) && lib.git.empty();
  const bool git = lib.git.starts_with("https://") && !is_blank(lib.rev) && !lib.rev.starts_with('-') &&
                   lib.path.empty();
  return folder || git;
}

// The first byte that is not UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view text) {
  std::int32_t at = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (at < size) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, size, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return std::string_view::npos;
}

std::string line_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return fmt::format("line {} column {}", line, offset - start + 1);
}

nlohmann::ordered_json strings(const std::vector<std::string>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

}  // namespace

Result<Manifest> Manifest::load(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / MANIFEST_FILE;
  std::error_code status_error;
  if (std::filesystem::is_directory(file, status_error)) {
    return fail(fmt::format("{}: {}", file.string(), std::strerror(EISDIR)));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("{}: {}", file.string(), std::strerror(errno)));
  std::error_code size_error;
  if (std::filesystem::file_size(file, size_error) > MAX_MANIFEST_BYTES && !size_error) {
    return fail(fmt::format("{}: larger than 64 MiB", file.string()));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(fmt::format("{}: {}", file.string(), std::strerror(errno)));
  if (const auto bad = first_invalid_utf8(text); bad != std::string_view::npos) {
    return fail(fmt::format("{}: not UTF-8 text at {}", file.string(), line_column(text, bad)));
  }
  return parse(text);
}

Result<Manifest> Manifest::parse(std::string_view text) {
  Manifest manifest;
  auto read = records::Reader::read(text, records::struct_sink(manifest));
  if (!read.ok()) return fail(fmt::format("{}: {}", MANIFEST_FILE, read.message()));
  if (auto valid = validate(manifest); !valid.ok()) return valid.error();
  return manifest;
}

Result<void> Manifest::validate(const Manifest& m) {
  if (!id_ok(m.id)) return fail(fmt::format("id `{}`: reverse-domain, lower case, like org.example.my-plugin", m.id));
  if (is_blank(m.name) || is_blank(m.version)) return fail("a name and a version");
  if (is_blank(m.licence)) return fail("a licence (an SPDX expression, such as MIT or Apache-2.0)");
  if (!m.tools && m.lean.empty() && m.views.empty() && m.packs.empty() && !m.python) {
    return fail("nothing to add: tools, lean, views, packs or python");
  }
  if (m.python) {
    const auto& packages = m.python->packages;
    if (packages.empty() ||
        !std::all_of(packages.begin(), packages.end(), [](const auto& p) { return package_name_ok(p, false); })) {
      return fail("python.packages: Pyodide package names");
    }
  }
  if (m.tools) {
    for (const auto& requirement : requirements(*m.tools)) {
      if (!package_name_ok(requirement, true)) {
        return fail(fmt::format("tools.runtime.requires `{}`: a package name and version", requirement));
      }
    }
    if (m.tools->command.empty()) return fail("tools.command is empty");
    if (auto program = tool_program_ok(m.tools->command.front()); !program.ok()) return program.error();
  }
  for (const auto& view : m.views) {
    const bool block_ok = std::all_of(view.block.begin(), view.block.end(),
                                      [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '-'; });
    if (!relative_path_ok(view.entry) || !block_ok) {
      return fail(fmt::format("view `{}`: a block name and a page inside the plugin's folder", view.block));
    }
  }
  for (const auto& pack : m.packs) {
    if (!relative_path_ok(pack)) return fail(fmt::format("pack `{}`: a folder inside the plugin's", pack));
  }
  for (const auto& lib : m.lean) {
    if (!lean_entry_ok(lib)) {
      return fail(fmt::format(
          "lean `{}`: either a folder inside the plugin's (path) or an https git address and a pinned rev", lib.name));
    }
  }
  return {};
}

std::vector<std::string> requirements(const ToolsSpec& tools) {
  std::vector<std::string> out;
  if (!tools.runtime.is_object()) return out;
  const auto requires_ = tools.runtime.find("requires");
  if (requires_ == tools.runtime.end() || !requires_->is_array()) return out;
  for (const auto& item : *requires_) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

bool package_name_ok(std::string_view text, bool version_allowed) {
  std::string_view name = text;
  std::string_view version;
  if (version_allowed) {
    const auto cut = text.find_first_of("<>=!~");
    if (cut != std::string_view::npos) {
      name = text.substr(0, cut);
      version = text.substr(cut);
    }
  }
  if (name.empty() || name.size() > 80 || !(ascii_letter(name.front()) || ascii_digit(name.front()))) return false;
  const bool name_ok = std::all_of(name.begin(), name.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '.' || c == '_' || c == '-';
  });
  if (!name_ok || version.size() > 40) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || std::string_view("!*,.<=>~").find(c) != std::string_view::npos;
  });
}

bool relative_path_ok(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find_first_of("/\\", start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

Result<void> tool_program_ok(std::string_view program) {
  // The program is the plug-in's own, found from its folder: a bare name or
  // a path inside it, never an absolute one (/proc/self/cwd is the
  // program's working folder) or one that climbs out.
  if (program.empty() || relative_path_ok(program)) return {};
  return fail(tool_program_refusal(program));
}

std::string tool_program_refusal(std::string_view program) {
  return fmt::format("tools.command `{}`: a program name, or a path inside the plugin's folder", program);
}

std::vector<DiscoveredPlugin> discover(const std::vector<std::filesystem::path>& roots) {
  std::vector<DiscoveredPlugin> found;
  for (const auto& root : roots) {
    std::error_code error;
    std::filesystem::directory_iterator it(root, error);
    if (error) continue;
    std::vector<std::filesystem::path> counted;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      std::error_code file_error;
      if (std::filesystem::is_regular_file(it->path() / MANIFEST_FILE, file_error)) counted.push_back(it->path());
    }
    // Paths compare component by component; within one root that is by
    // folder name, byte by byte.
    std::sort(counted.begin(), counted.end());
    for (auto& dir : counted) {
      DiscoveredPlugin plugin{dir, std::nullopt, std::nullopt, std::nullopt};
      auto manifest = Manifest::load(dir);
      if (manifest.ok()) {
        plugin.licence = licence_class(manifest->licence);
        plugin.manifest = std::move(*manifest);
      } else {
        plugin.error = manifest.message();
      }
      found.push_back(std::move(plugin));
    }
  }
  return found;
}

nlohmann::ordered_json to_ordered_json(const ToolsSpec& tools) {
  nlohmann::ordered_json out;
  out["command"] = strings(tools.command);
  out["runtime"] = tools.runtime;
  out["permissions"] = {{"network", tools.permissions.network}, {"files", tools.permissions.files}};
  return out;
}

nlohmann::ordered_json to_ordered_json(const LeanLib& lib) {
  nlohmann::ordered_json out;
  out["name"] = lib.name;
  if (!lib.git.empty()) out["git"] = lib.git;
  if (!lib.rev.empty()) out["rev"] = lib.rev;
  if (!lib.path.empty()) out["path"] = lib.path;
  out["toolchain"] = lib.toolchain;
  out["modules"] = strings(lib.modules);
  return out;
}

nlohmann::ordered_json to_ordered_json(const Dependency& dependency) {
  nlohmann::ordered_json out;
  out["name"] = dependency.name;
  out["licence"] = dependency.licence;
  out["url"] = dependency.url;
  return out;
}

nlohmann::ordered_json to_ordered_json(const Manifest& m) {
  nlohmann::ordered_json out;
  out["id"] = m.id;
  out["name"] = m.name;
  out["version"] = m.version;
  out["licence"] = m.licence;
  out["authors"] = strings(m.authors);
  out["description"] = m.description;
  out["quorvane"] = m.quorvane;
  out["tools"] = m.tools ? to_ordered_json(*m.tools) : nlohmann::ordered_json(nullptr);
  out["lean"] = nlohmann::ordered_json::array();
  for (const auto& lib : m.lean) out["lean"].push_back(to_ordered_json(lib));
  out["views"] = nlohmann::ordered_json::array();
  for (const auto& view : m.views) out["views"].push_back({{"block", view.block}, {"entry", view.entry}});
  out["packs"] = strings(m.packs);
  out["python"] = m.python ? nlohmann::ordered_json{{"packages", strings(m.python->packages)}}
                           : nlohmann::ordered_json(nullptr);
  out["dependencies"] = nlohmann::ordered_json::array();
  for (const auto& dependency : m.dependencies) out["dependencies"].push_back(to_ordered_json(dependency));
  return out;
}

std::string pretty_file_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace quorvane_plugins
