#pragma once
// Python for tool plug-ins: finding a Python 3.10 or later, making the
// plug-in's own environment ".venv" with it, installing the tool's
// requirements there with pip, and reporting what is still missing.
//
// Every program runs with the environment given in the options (the
// program's own by default) and empty input, and is waited for at most as
// long as the options allow; one that runs out is killed with its process
// group and named in the answer.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "base/result.hpp"
#include "plugins/manifest.hpp"

namespace quorvane_plugins::registry {

// Where Python's project publishes its installers, for the message when no
// Python is found.
inline constexpr std::string_view PYTHON_SITE = "python.org";

struct PythonOptions {
  quorvane_base::Environment environment = quorvane_base::process_environment();
  // A version or module probe; a Python that hangs is skipped.
  std::chrono::milliseconds probe_timeout{std::chrono::seconds(30)};
  // Making the environment (venv runs ensurepip, which installs pip).
  std::chrono::milliseconds venv_timeout{std::chrono::minutes(5)};
  // Installing requirements may fetch and unpack large wheels.
  std::chrono::milliseconds pip_timeout{std::chrono::minutes(30)};
  // The sandbox's launcher, "quorvane-sandbox". A plug-in's own environment
  // (its interpreter, pip, what they load) runs only inside the sandbox.
  std::filesystem::path launcher;
};

// A Python that passed the version test.
struct FoundPython {
  std::filesystem::path path;
  std::string version;  // "3.11.2"
};

// What a tool plug-in needs of Python, in the order it is answered.
struct PythonStatus {
  bool needed = false;
  std::vector<std::string> requires_;  // "requires"
  bool made = false;
  std::vector<std::string> missing;
  std::optional<std::string> base;
};

// QUORVANE_PYTHON, then "python3" in each folder of PATH, in order: the
// first that runs and says it is 3.10 or later. Probes every call.
std::optional<FoundPython> find_python(const PythonOptions& options = {});

// "{folder}/.venv/bin/python", whether it exists or not.
std::filesystem::path venv_python(const std::filesystem::path& folder);

// Makes ".venv" when it has no interpreter, then installs every
// requirement with pip, sandboxed: pip downloads with the network into a
// private folder it alone may write, then installs from there without the
// network, writing only ".venv". Answers pip's last six lines, or "nothing
// to install".
quorvane_base::Result<std::string> python_setup(const std::filesystem::path& folder, const Manifest& manifest,
                                                const std::filesystem::path& python,
                                                const PythonOptions& options = {});

PythonStatus python_status(const std::filesystem::path& folder, const Manifest& manifest,
                           const PythonOptions& options = {});

// The import names of `requirements` that `python`, a plug-in environment's
// interpreter run in the sandbox, cannot find; all of them when the probe
// fails.
std::vector<std::string> missing_modules(const std::filesystem::path& python,
                                         const std::vector<std::string>& requirements,
                                         const PythonOptions& options = {});

// The name a requirement is imported by: "Pillow>=10" is "PIL".
std::string module_name(std::string_view requirement);

// The sys.base_prefix of a plug-in environment's interpreter (run in the
// sandbox) when it is a folder.
std::optional<std::filesystem::path> interpreter_home(const std::filesystem::path& python,
                                                      const PythonOptions& options = {});

// The last six pieces of `text` split at "\n", joined again.
std::string output_tail(std::string_view text);

// The JSON form of the status, keys in the order above.
nlohmann::ordered_json to_ordered_json(const PythonStatus& status);

}  // namespace quorvane_plugins::registry
