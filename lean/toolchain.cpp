#include "lean/toolchain.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/child_process.hpp"
#include "lean/text.hpp"

namespace quorvane_lean::toolchain {

namespace fs = std::filesystem;

namespace {

// A folder written with trailing separators names the same folder without
// them; doubled separators already compare equal component by component.
fs::path without_trailing_separators(fs::path folder) {
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

bool same_folder(const std::string& a, const std::string& b) {
  return without_trailing_separators(a) == without_trailing_separators(b);
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A regular file (links followed) with at least one execute bit.
bool is_executable_file(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<fs::path> find_program(const std::optional<fs::path>& elan_home, const std::string& name,
                                     const std::string& search_path) {
  if (elan_home) {
    fs::path in_elan = *elan_home / "bin" / name;
    if (is_executable_file(in_elan)) return in_elan;
  }
  if (auto found = quorvane_base::find_executable(name, search_path); found.ok()) return *found;
  return std::nullopt;
}

std::optional<std::string> default_toolchain(const fs::path& elan_home) {
  auto settings = read_file(elan_home / "settings.toml");
  if (!settings) return std::nullopt;
  std::string_view rest = *settings;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::trim(line.substr(0, equals)) != "default_toolchain") continue;
    std::string_view value = text::trim(line.substr(equals + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(from, at);
    out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return out;
    out.append(to);
    at = found + from.size();
  }
}

std::vector<std::string> installed_toolchains(const fs::path& elan_home) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(elan_home / "toolchains", error);
  if (error) return names;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    std::error_code status_error;
    if (!entries->is_directory(status_error) || status_error) continue;
    const std::string name = entries->path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    // elan stores "leanprover/lean4:nightly" as "leanprover--lean4---nightly".
    names.push_back(replace_all(replace_all(name, "---", ":"), "--", "/"));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string search_path(const quorvane_base::Environment& env) {
  std::vector<std::string> folders;
  if (auto path = env.find("PATH"); path != env.end()) {
    std::string_view rest = path->second;
    for (;;) {
      const std::size_t colon = rest.find(':');
      // An empty entry would make Lean's children run programs from their
      // working folder (a project folder): it is dropped.
      if (std::string_view entry = rest.substr(0, colon); !entry.empty()) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* added : ADDED_FOLDERS) {
    const bool present =
        std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return same_folder(f, added); });
    if (!present) folders.emplace_back(added);
  }
  std::string joined;
  for (const auto& folder : folders) {
    if (!joined.empty()) joined += ':';
    joined += folder;
  }
  return joined;
}

std::optional<std::string> project_toolchain(const fs::path& root) {
  auto bytes = read_file(root / "lean-toolchain");
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view name = text::trim(*bytes);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<fs::path> elan_home(const quorvane_base::Environment& env) {
  // A variable set to the empty text counts as unset: an empty ELAN_HOME
  // would otherwise make "bin/lake" relative to the working folder.
  if (auto home = quorvane_base::non_empty(env, "ELAN_HOME")) return fs::path(*home);
  if (auto home = quorvane_base::non_empty(env, "HOME")) return fs::path(*home) / ".elan";
  return std::nullopt;
}

ToolchainVersions detect(const quorvane_base::Environment& env) {
  return detect_in(elan_home(env), search_path(env));
}

ToolchainVersions detect_in(const std::optional<fs::path>& elan_home, const std::string& search_path) {
  ToolchainVersions found;
  found.elan = find_program(elan_home, "elan", search_path);
  found.lake = find_program(elan_home, "lake", search_path);
  found.lean = find_program(elan_home, "lean", search_path);
  if (elan_home) {
    found.default_toolchain = default_toolchain(*elan_home);
    found.installed = installed_toolchains(*elan_home);
  }
  return found;
}

}  // namespace quorvane_lean::toolchain
