#include "plugins/python_env.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "base/duration_text.hpp"
#include "lean/sandbox.hpp"
#include "plugins/unicode_text.hpp"

namespace quorvane_plugins::registry {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

constexpr std::string_view VERSION_PROBE = "import sys; print('%d.%d.%d' % sys.version_info[:3])";
constexpr std::string_view MODULE_PROBE =
    "import importlib.util, sys; print(' '.join(m for m in sys.argv[1:] if importlib.util.find_spec(m) is None))";

// Runs one program to its end. A program that runs out of time is named by
// `what` ("pip", "venv"); one that cannot start answers base's own words.
Result<quorvane_base::RunOutput> run_spec(const quorvane_base::ProcessSpec& spec, std::string_view what,
                                          std::chrono::milliseconds timeout) {
  auto done = quorvane_base::run(spec, "", timeout);
  if (!done.ok() && !done.message().starts_with("Could not start")) {
    return fail(fmt::format("{} did not finish within {} s", what, quorvane_base::seconds_text(timeout)));
  }
  return done;
}

Result<quorvane_base::RunOutput> run_program(const fs::path& program, std::vector<std::string> args,
                                             std::string_view what, std::chrono::milliseconds timeout,
                                             const PythonOptions& options) {
  quorvane_base::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.environment = options.environment;
  return run_spec(spec, what, timeout);
}

std::vector<std::string> words(std::string_view text);

// The local folders named in PIP_FIND_LINKS, which pip's download reads.
std::vector<fs::path> local_find_links(const quorvane_base::Environment& environment) {
  std::vector<fs::path> folders;
  const auto links = environment.find("PIP_FIND_LINKS");
  if (links == environment.end()) return folders;
  std::error_code error;
  for (const auto& word : words(links->second)) {
    if (fs::path(word).is_absolute() && fs::is_directory(word, error)) folders.emplace_back(word);
  }
  return folders;
}

// A private folder, gone with the run it was made for.
struct Scratch {
  fs::path path;
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// What a sandboxed run of a plug-in's interpreter may reach besides its
// plug-in's folder and the system's folders.
struct Reach {
  fs::path writable;  // a private folder of its own when empty
  std::vector<fs::path> readable;
  bool network = false;
};

// A plug-in environment's interpreter, run in the sandbox. Everything in the
// environment is the plug-in's: a ".pth" file in its site-packages runs at
// every start, -I or not, and a wheel may have replaced pip's own files. So
// it reads only its plug-in's folder and the system's, writes only one
// folder, has the network only when asked, and starts programs only from its
// environment's "bin" and its interpreter; its HOME and TMPDIR are the
// sandbox's own empty /tmp.
Result<quorvane_base::RunOutput> run_plugin_python(const fs::path& python, std::vector<std::string> args,
                                                   std::string_view what, std::chrono::milliseconds timeout,
                                                   const PythonOptions& options, const Reach& reach = {}) {
  namespace sandbox = quorvane_lean::sandbox;
  if (options.launcher.empty()) return fail("a plug-in's Python runs only in the sandbox, and there is none here");
  const auto home = quorvane_base::non_empty(options.environment, "HOME");
  if (!home) return fail("no home folder");
  const fs::path venv = sandbox::canonical_or_same(python.parent_path().parent_path());
  const fs::path folder = sandbox::canonical_or_same(python.parent_path().parent_path().parent_path());
  if (!sandbox::beneath(venv, folder)) return fail("the plug-in's Python environment leads outside its folder");

  Scratch scratch;
  sandbox::Confinement c;
  c.home = *home;
  c.readable = {folder};
  c.readable.insert(c.readable.end(), reach.readable.begin(), reach.readable.end());
  // The interpreter the environment's link leads to; one under the home
  // folder (where the plug-in's link may lead anywhere) is not shown.
  const fs::path interpreter = sandbox::canonical_or_same(python);
  c.runnable = {venv / "bin"};
  if (!sandbox::beneath(interpreter, sandbox::canonical_or_same(*home))) c.runnable.push_back(interpreter);
  c.writable = reach.writable;
  c.network = reach.network;
  c.working_dir = folder;
  if (auto runtime = quorvane_base::non_empty(options.environment, "XDG_RUNTIME_DIR")) c.runtime_dir = *runtime;
  if (c.writable.empty()) {
    auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(options.environment), "quorvane-python-");
    if (!made) return made.error();
    scratch.path = *made;
    c.writable = *made;
  }
  quorvane_base::ProcessSpec spec = sandbox::confined(c, options.launcher, python, std::move(args));
  spec.environment = options.environment;
  spec.environment["HOME"] = "/tmp";
  spec.environment["TMPDIR"] = "/tmp";
  spec.working_dir = folder;
  return run_spec(spec, what, timeout);
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<unsigned> parse_unsigned(std::string_view piece) {
  if (piece.empty() || piece.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool version_ok(std::string_view version) {
  const auto dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  const auto rest = version.substr(dot + 1);
  const auto major = parse_unsigned(version.substr(0, dot));
  const auto minor = parse_unsigned(rest.substr(0, rest.find('.')));
  if (!major || !minor) return false;
  return *major > 3 || (*major == 3 && *minor >= 10);
}

std::vector<fs::path> candidates(const PythonOptions& options) {
  std::vector<fs::path> list;
  if (auto chosen = quorvane_base::non_empty(options.environment, "QUORVANE_PYTHON")) list.emplace_back(*chosen);
  const auto path = options.environment.find("PATH");
  if (path == options.environment.end()) return list;
  std::string_view folders = path->second;
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const auto folder = folders.substr(0, colon);
    if (!folder.empty()) list.push_back(fs::path(folder) / "python3");
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return list;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t\r\n\f\v", at);
    if (at == std::string_view::npos) break;
    const auto end = text.find_first_of(" \t\r\n\f\v", at);
    out.emplace_back(text.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return out;
}

}  // namespace

std::optional<FoundPython> find_python(const PythonOptions& options) {
  for (const auto& candidate : candidates(options)) {
    if (!is_file(candidate)) continue;
    auto probe = run_program(candidate, {"-I", "-c", std::string(VERSION_PROBE)}, candidate.string(),
                             options.probe_timeout, options);
    if (!probe.ok() || !probe->status.success()) continue;
    const std::string version = trim_ascii(replace_invalid_utf8(probe->stdout_bytes));
    if (version_ok(version)) return FoundPython{candidate, version};
  }
  return std::nullopt;
}

fs::path venv_python(const fs::path& folder) { return folder / ".venv" / "bin" / "python"; }

Result<std::string> python_setup(const fs::path& folder, const Manifest& manifest, const fs::path& python,
                                 const PythonOptions& options) {
  const auto requires_ = manifest.tools ? requirements(*manifest.tools) : std::vector<std::string>{};
  for (const auto& requirement : requires_) {
    if (!package_name_ok(requirement, true)) return fail("a requirement that is not a package name");
  }
  if (!is_file(venv_python(folder))) {
    const fs::path venv = folder / ".venv";
    // Whatever stands at ".venv" without an interpreter is no environment;
    // brought by the plug-in, its site-packages would be run by the new
    // environment's ensurepip, outside the sandbox.
    std::error_code stale;
    fs::remove_all(venv, stale);
    auto made = run_program(python, {"-I", "-m", "venv", venv.string()}, "venv", options.venv_timeout, options);
    if (!made.ok() || !made->status.success()) {
      // A half-made environment has an interpreter but no pip; left behind,
      // it would count as made and every later setup would fail in pip.
      std::error_code ignored;
      fs::remove_all(venv, ignored);
      if (!made.ok()) return made.error();
      std::string message = replace_invalid_utf8(made->stderr_tail);
      const std::string said = message + replace_invalid_utf8(made->stdout_bytes);
      if (said.find("ensurepip") != std::string::npos) {
        message += "\nOn Debian and Ubuntu, the package python3-venv brings it: sudo apt install python3-venv";
      }
      return fail(message);
    }
  }
  if (requires_.empty()) return std::string("nothing to install");
  // pip is the environment's own: it downloads with the network into a
  // private folder, the only one it may write then, and installs from that
  // folder without the network, writing only the environment.
  auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(options.environment), "quorvane-wheels-");
  if (!made) return made.error();
  Scratch wheels;
  wheels.path = *made;
  std::vector<std::string> download{"-I",         "-m",       "pip", "download", "--disable-pip-version-check",
                                    "--no-input", "--only-binary=:all:", "-d", wheels.path.string()};
  download.insert(download.end(), requires_.begin(), requires_.end());
  auto fetched = run_plugin_python(venv_python(folder), std::move(download), "pip", options.pip_timeout, options,
                                   {wheels.path, local_find_links(options.environment), true});
  if (!fetched.ok()) return fetched.error();
  if (!fetched->status.success()) return fail(output_tail(fetched->stderr_tail));
  std::vector<std::string> install{"-I",           "-m",         "pip", "install", "--disable-pip-version-check",
                                   "--no-input",   "--only-binary=:all:", "--no-index", "--find-links",
                                   wheels.path.string()};
  install.insert(install.end(), requires_.begin(), requires_.end());
  auto pip = run_plugin_python(venv_python(folder), std::move(install), "pip", options.pip_timeout, options,
                               {folder / ".venv", {wheels.path}, false});
  if (!pip.ok()) return pip.error();
  if (!pip->status.success()) return fail(output_tail(pip->stderr_tail));
  return output_tail(pip->stdout_bytes);
}

PythonStatus python_status(const fs::path& folder, const Manifest& manifest, const PythonOptions& options) {
  PythonStatus status;
  if (manifest.tools) status.requires_ = requirements(*manifest.tools);
  status.needed = manifest.tools && !manifest.tools->command.empty() &&
                  manifest.tools->command.front().starts_with("python");
  status.made = is_file(venv_python(folder));
  if (status.needed) {
    if (status.made) {
      status.missing = missing_modules(venv_python(folder), status.requires_, options);
    } else {
      for (const auto& requirement : status.requires_) status.missing.push_back(module_name(requirement));
    }
  }
  if (auto found = find_python(options)) status.base = found->version;
  return status;
}

std::vector<std::string> missing_modules(const fs::path& python, const std::vector<std::string>& requirements,
                                         const PythonOptions& options) {
  std::vector<std::string> names;
  for (const auto& requirement : requirements) names.push_back(module_name(requirement));
  std::vector<std::string> args{"-I", "-c", std::string(MODULE_PROBE)};
  args.insert(args.end(), names.begin(), names.end());
  auto probe = run_plugin_python(python, std::move(args), python.string(), options.probe_timeout, options);
  if (!probe.ok() || !probe->status.success()) return names;
  return words(replace_invalid_utf8(probe->stdout_bytes));
}

std::string module_name(std::string_view requirement) {
  const auto cut = requirement.find_first_of("<>=!~[");
  std::string name = trim_ascii(requirement.substr(0, cut));
  // Unicode white space is trimmed as well as ASCII's.
  name = std::string(trim_unicode_space(name));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "pillow") return "PIL";
  if (name == "pyyaml") return "yaml";
  if (name == "scikit-learn") return "sklearn";
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::optional<fs::path> interpreter_home(const fs::path& python, const PythonOptions& options) {
  auto probe = run_plugin_python(python, {"-I", "-c", "import sys; print(sys.base_prefix)"}, python.string(),
                                 options.probe_timeout, options);
  if (!probe.ok() || !probe->status.success()) return std::nullopt;
  const fs::path home = trim_ascii(replace_invalid_utf8(probe->stdout_bytes));
  std::error_code error;
  if (home.empty() || !fs::is_directory(home, error)) return std::nullopt;
  return home;
}

std::string output_tail(std::string_view text) {
  const std::string valid = replace_invalid_utf8(text);
  std::vector<std::string_view> pieces;
  std::string_view rest = valid;
  while (true) {
    const auto newline = rest.find('\n');
    pieces.push_back(rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  const std::size_t from = pieces.size() > 6 ? pieces.size() - 6 : 0;
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (i > from) out += '\n';
    out += pieces[i];
  }
  return out;
}

nlohmann::ordered_json to_ordered_json(const PythonStatus& status) {
  nlohmann::ordered_json out;
  out["needed"] = status.needed;
  out["requires"] = status.requires_;
  out["made"] = status.made;
  out["missing"] = status.missing;
  out["base"] = status.base ? nlohmann::ordered_json(*status.base) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace quorvane_plugins::registry
