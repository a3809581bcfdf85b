/*
 * Works out the program's folders from an Environment passed in by the caller and, where that is
 * not enough, from the file system. The finders build on one another: the data folder rests on the
 * XDG data home, which asks for the home folder only when its own variable gives no absolute path,
 * and a failure there is handed up unchanged. Nothing found is remembered by the finders; a caller
 * stores a result through the setters at the end, which fill two process-wide cells.
 */
#include "base/paths.hpp"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <system_error>

namespace quorvane_base {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_variable(const Environment& env, std::string_view name) {
  auto value = non_empty(env, name);
  // The XDG rules say a relative value is invalid and must be ignored.
  if (!value || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

// The quoted value of a user-dirs.dirs line, with its backslash escapes
// undone; nullopt when the line is not of the form NAME="value".
std::optional<std::string> quoted_value(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  // Starts past the opening quote and stops at the first unescaped one, so anything after it is
  // ignored: "a\"b" # x gives a"b.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return value;
    if (c == '\\' && i + 1 < text.size()) {
      value.push_back(text[++i]);
    } else {
      value.push_back(c);
    }
  }
  return std::nullopt;  // no closing quote
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: "$HOME/…" or an absolute path.
std::optional<fs::path> user_dirs_documents(const fs::path& file, const fs::path& home) {
  // A file that cannot be opened yields no lines, so the answer is nullopt and documents_dir falls
  // back to its default.
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  // The last usable line wins. A malformed later line leaves an earlier result alone, but a later
  // bare "$HOME" clears it.
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.starts_with(kKey)) continue;
    const auto value = quoted_value(text.substr(kKey.size()));
    if (!value) continue;
    std::string_view path(*value);
    if (path.starts_with("$HOME")) {
      path.remove_prefix(5);
      // Rejects a longer variable name: "$HOMEWORK/x" leaves "WORK/x" and is skipped. The slashes
      // are then stripped because joining an absolute path to `home` would replace it.
      if (!path.empty() && path.front() != '/') continue;
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      // "$HOME" alone means the folder is switched off.
      found = path.empty() ? std::nullopt : std::optional(home / std::string(path));
    } else if (path.starts_with('/')) {
      found = fs::path(std::string(path));
    }
  }
  return found;
}

SetOnce<fs::path>& data_cell() {
  // Never destroyed: threads may still read it while the process exits.
  static auto* cell = new SetOnce<fs::path>;
  return *cell;
}

SetOnce<fs::path>& resource_cell() {
  static auto* cell = new SetOnce<fs::path>;
  return *cell;
}

}  // namespace

Result<fs::path> home_dir(const Environment& env) {
  const auto home = non_empty(env, "HOME");
  if (!home) return fail("The home folder is not known: HOME is not set.");
  if (home->front() != '/') {
    return fail(
        fmt::format("The home folder is not known: HOME ({}) is not an absolute path.", *home));
  }
  return fs::path(*home);
}

Result<fs::path> xdg_data_home(const Environment& env) {
  if (auto set = absolute_variable(env, "XDG_DATA_HOME")) return *set;
  auto home = home_dir(env);
  if (!home) return home.error();
  return *home / ".local" / "share";
}

Result<fs::path> resolve_data_dir(const Environment& env) {
  auto base = xdg_data_home(env);
  if (!base) return base.error();
  return *base / std::string(kAppIdentifier);
}

Result<fs::path> documents_dir(const Environment& env) {
  // Needed even when XDG_CONFIG_HOME is absolute, since both "$HOME/…" entries and the fallback
  // are built on it.
  auto home = home_dir(env);
  if (!home) return home.error();
  const fs::path config = absolute_variable(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  if (auto listed = user_dirs_documents(config / "user-dirs.dirs", *home)) return *listed;
  return *home / "Documents";
}

fs::path temp_dir(const Environment& env) {
  return absolute_variable(env, "TMPDIR").value_or(fs::path("/tmp"));
}

Result<fs::path> resolve_resource_dir(const fs::path& executable_dir, const Environment& env) {
  // Unlike the XDG variables, a relative value is accepted and resolved against the current
  // directory; whether the folder exists is not checked.
  if (auto set = non_empty(env, "QUORVANE_RESOURCES")) {
    std::error_code error;
    fs::path folder = fs::absolute(*set, error);
    return error ? fs::path(*set) : folder;
  }
  std::error_code error;
  const fs::path beside = executable_dir / "resources";
  // With the error_code overload a failed check counts as "not a folder" instead of throwing, so
  // the search moves on.
  if (fs::is_directory(beside, error)) return beside;
  // Normalised as text only, without following links: "/opt/q/bin" gives "/opt/q/share/quorvane".
  const fs::path installed = (executable_dir / ".." / "share" / "quorvane").lexically_normal();
  if (fs::is_directory(installed, error)) return installed;
  return fail(
      fmt::format("The resource folder was not found: neither {} nor {} exists, and "
                  "QUORVANE_RESOURCES is not set.",
                  beside.string(), installed.string()));
}

Result<fs::path> executable_dir() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(fmt::format("The program's own folder is not known: {}.", error.message()));
  }
  return executable.parent_path();
}

bool set_data_dir(fs::path folder) { return data_cell().set(std::move(folder)); }
// Returns a copy made under the cell's lock, so the caller can keep it without locking.
std::optional<fs::path> data_dir_cell() { return data_cell().get(); }
bool set_resource_dir(fs::path folder) { return resource_cell().set(std::move(folder)); }
std::optional<fs::path> resource_dir_cell() { return resource_cell().get(); }

}  // namespace quorvane_base
