#pragma once
// Optional downloads: the page's Python runtime (Pyodide with NumPy, SciPy,
// SymPy and matplotlib), fetched on request into the data folder on a thread
// of its own, with a state the page polls and a cancel. The only part is
// "python".

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "lean/install.hpp"

namespace quorvane_lib {
struct App;
}

namespace quorvane_lib::downloads {

inline constexpr std::string_view PYODIDE_VERSION = "0.27.2";
// Where Pyodide's full distribution is published (no trailing "/").
inline constexpr std::string_view RUNTIME_BASE = "https://cdn.jsdelivr.net/pyodide/v0.27.2/full";

struct RuntimeFile {
  std::string_view name;
  std::string_view sha256;
};
// The runtime's own files, in the order they are fetched.
inline constexpr std::array<RuntimeFile, 5> RUNTIME_FILES{{
    {"pyodide-lock.json", "3a3cfb1c0bc02917a1792c1ecdf2b9b484ca406f5d03cb8af4083e97ec7d706a"},
    {"pyodide.asm.js", "c5bc43242dbdd922b03fd9f9ca22480d37451238686e84cb38499143f81ec75b"},
    {"pyodide.asm.wasm", "7936ef6019d80723adce4bd86666b84534d071362839f1cf9b2b80bed917c812"},
    {"pyodide.mjs", "0a7aa1048a1349f9f9a8966f15ce224048de93b5292b9d66975b807c54d416b4"},
    {"python_stdlib.zip", "7a4edf94cc3d937ba29078adb857d1646d9ce064ad93e795645d124e212eb5a1"},
}};
// The packages whose wheels belong to the runtime.
inline constexpr std::array<std::string_view, 4> PACKAGES{"numpy", "scipy", "sympy", "matplotlib"};
// The runtime's size, to download and on disk, as the page is told.
inline constexpr std::uint64_t RUNTIME_BYTES = 125844939;

// One wheel named by the lock file.
struct Wheel {
  std::string package;
  std::string file;
  std::string sha256;
  bool operator==(const Wheel&) const = default;
};

// "python/pyodide-0.27.2" in the recorded data folder; none before it is recorded.
std::optional<std::filesystem::path> runtime_dir();
// The runtime the page is served: the resources' "pyodide" when it has its
// lock file, else runtime_dir(); empty when neither is known.
std::filesystem::path pyodide_dir();

// The wheels of PACKAGES not yet in `folder`, from its lock file.
std::variant<std::vector<Wheel>, std::string> missing_wheels(const std::filesystem::path& folder);
// All five runtime files are there, and no wheel is missing.
bool python_ready(const std::filesystem::path& folder);
// A failed download in the user's words.
std::string words(const quorvane_lean::install::InstallError& error, std::string_view file);

// Fetches the runtime and its missing wheels into `folder`; `progress` gets
// the bytes of the run so far. Answers the failure's text.
std::optional<std::string> fetch_runtime(const std::filesystem::path& folder, const Sources& sources,
                                         quorvane_lean::install::Cancel& cancel,
                                         const std::function<void(std::uint64_t)>& progress);

// The commands.
Answer downloads_start(App& app, const std::string& part);
Answer downloads_status(App& app);
Answer downloads_cancel(Downloads& downloads, const std::string& part);

}  // namespace quorvane_lib::downloads
