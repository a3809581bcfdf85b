#include "agent/home.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

#include "agent/text.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/errno_text.hpp"
#include "base/paths.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_agent::home {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

constexpr std::string_view kParentName = "org.quorvane.desktop.agent";

// Numbers the scratch folders this process makes, so two runtimes of one
// process never share a folder.
std::atomic<std::uint64_t> scratch_counter{1};

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The scratch parent must be a real folder (not a symbolic link) owned by
// this user and closed to everyone else: in a shared temporary folder another
// user could otherwise make it first and read or replace the engine's files,
// or point it somewhere the sweep would then empty.
Result<void> check_private(const fs::path& parent) {
  struct stat info {};
  if (::lstat(parent.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return fail(fmt::format("{} is a symbolic link", path_text(parent)));
  }
  // The checks below look at what was opened, not at the name again, and
  // O_NOFOLLOW refuses a link planted after the look above.
  quorvane_base::UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (error == ENOTDIR || error == ELOOP) return fail(fmt::format("{} is not a folder", path_text(parent)));
    return fail(fmt::format("{}: {}", path_text(parent), quorvane_base::errno_text(error)));
  }
  if (::fstat(fd.get(), &info) != 0) {
    return fail(fmt::format("{}: {}", path_text(parent), quorvane_base::errno_text(errno)));
  }
  if (info.st_uid != ::geteuid()) {
    return fail(fmt::format("{} belongs to another user", path_text(parent)));
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return fail(fmt::format("{}: {}", path_text(parent), quorvane_base::errno_text(errno)));
  }
  return {};
}

// A decimal number with an optional leading '+'; nothing else is allowed.
template <class T>
std::optional<T> parse_decimal(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '-' || piece.front() == '+') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dashes(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = name.find('-', start);
    if (dash == std::string_view::npos) {
      pieces.push_back(name.substr(start));
      return pieces;
    }
    pieces.push_back(name.substr(start, dash - start));
    start = dash + 1;
  }
}

// Whether the run that named a scratch folder `name` still runs; none when
// the name is not one of ours, so the folder is left alone.
std::optional<bool> run_still_alive(std::string_view name) {
  const auto pieces = split_dashes(name);
  const auto pid = parse_decimal<std::int32_t>(pieces[0]);
  if (!pid) return std::nullopt;
  if (pieces.size() >= 3) {
    if (const auto start = parse_decimal<std::uint64_t>(pieces[1]); start && *start != 0) {
      // A reused pid has another start time, so the folder's run is gone.
      return process_start_time(*pid) == *start;
    }
  }
  return *pid == ::getpid() || ::kill(*pid, 0) == 0;
}

Result<void> make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("{}: {}", path_text(folder), error.message()));
  return {};
}

}  // namespace

fs::path scratch_parent(const quorvane_base::Environment& env) {
  if (auto runtime = quorvane_base::non_empty(env, "XDG_RUNTIME_DIR"); runtime && runtime->front() == '/') {
    return fs::path(*runtime) / kParentName;
  }
  return quorvane_base::temp_dir(env) / fmt::format("{}-{}", kParentName, ::geteuid());
}

std::uint64_t process_start_time(pid_t pid) {
  // The start time is field 22.
  const std::vector<std::string> fields = quorvane_base::process_stat_fields(pid);
  if (fields.size() < 20) return 0;
  return parse_decimal<std::uint64_t>(fields[19]).value_or(0);
}

Result<Scratch> Scratch::create(const fs::path& parent) {
  sweep(parent);
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("{}: {}", path_text(parent), quorvane_base::errno_text(errno)));
  }
  if (auto checked = check_private(parent); !checked) return checked.error();
  const pid_t pid = ::getpid();
  const fs::path dir =
      parent / fmt::format("{}-{}-{}", pid, process_start_time(pid), scratch_counter.fetch_add(1));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    return fail(fmt::format("{}: {}", path_text(dir), quorvane_base::errno_text(errno)));
  }
  return Scratch(dir);
}

fs::path Scratch::engine_home(std::string_view label) {
  return dir_ / fmt::format("{}-{}", safe_name(label), next_.fetch_add(1));
}

void sweep(const fs::path& parent) {
  if (!check_private(parent)) return;
  std::error_code error;
  fs::directory_iterator entries(parent, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().native();
    if (!text::is_valid_utf8(name)) continue;
    const auto alive = run_still_alive(name);
    if (!alive || *alive) continue;
    std::error_code ignored;
    // Only folders (and links, which remove_all removes as links) go; a
    // plain file of such a name was not made by a run and stays.
    const auto status = entry.symlink_status(ignored);
    if (status.type() != fs::file_type::directory && status.type() != fs::file_type::symlink) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

std::string safe_name(std::string_view label) {
  // Invalid bytes become U+FFFD first, so each broken sequence is one
  // character like any other.
  const std::string valid = text::lossy_utf8(label);
  std::string safe;
  for (char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      safe.push_back(kept ? c : '_');
    } else if ((byte & 0xC0) != 0x80) {
      safe.push_back('_');  // the first byte of a multi-byte character
    }
  }
  return safe;
}

Result<void> write(const fs::path& home, std::uint16_t port, std::string_view label,
                   std::string_view model, std::uint32_t context_limit, std::uint32_t rounds) {
  for (const fs::path& folder : {home / "config" / "custom_providers", home / "config" / "prompts", home / "tmp"}) {
    if (auto made = make_folders(folder); !made) return made;
  }
  if (auto written = write_config(home, model, rounds); !written) return written;
  if (auto written = quorvane_base::write_file_atomically(
          home / "config" / "custom_providers" / "quorvane.json",
          custom_provider(port, label, model, context_limit));
      !written) {
    return written;
  }
  return quorvane_base::write_file_atomically(home / "config" / "prompts" / "system.md", system_prompt());
}

Result<void> write_config(const fs::path& home, std::string_view model, std::uint32_t rounds) {
  return quorvane_base::write_file_atomically(home / "config" / "config.yaml", config_yaml(model, rounds));
}

std::string config_yaml(std::string_view model, std::uint32_t rounds) {
  // The engine's built-in extensions, all switched off: its tools come only
  // from the MCP server that each session names.
  static constexpr std::string_view kExtensions[] = {
      "developer", "summon",           "skills",             "scheduler", "apps",     "tom",
      "analyze",   "code_execution",   "summarize",          "chatrecall", "todo",    "orchestrator",
      "extensionmanager", "computercontroller", "memory",   "tutorial",  "autovisualiser"};
  // A JSON string literal is also a valid YAML double-quoted scalar.
  const std::string quoted_model =
      nlohmann::json(std::string(model)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string yaml = fmt::format(
      "GOOSE_PROVIDER: quorvane\n"
      "GOOSE_MODEL: {}\n"
      "GOOSE_MODE: auto\n"
      "GOOSE_MAX_TURNS: {}\n"
      "GOOSE_TELEMETRY_ENABLED: false\n"
      "GOOSE_DISABLE_SESSION_NAMING: true\n"
      "extensions:\n",
      quoted_model, rounds);
  for (std::string_view name : kExtensions) {
    yaml += fmt::format("  {}: {{enabled: false, type: platform, name: {}, bundled: true}}\n", name, name);
  }
  return yaml;
}

std::string custom_provider(std::uint16_t port, std::string_view label, std::string_view model,
                            std::uint32_t context_limit) {
  const nlohmann::json provider = {
      {"api_key_env", "QUORVANE_GATEWAY_KEY"},
      {"base_url", fmt::format("http://127.0.0.1:{}/w/{}", port, label)},
      {"description", "Quorvane's local model gateway"},
      {"display_name", "Quorvane"},
      {"engine", "openai"},
      {"models", nlohmann::json::array({{{"context_limit", context_limit}, {"name", std::string(model)}}})},
      {"name", "quorvane"},
      {"supports_streaming", true},
  };
  return provider.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view system_prompt() {
  return "You are the assistant in Quorvane, an app for learning and research in mathematics and "
         "computer science. You help with the lesson open in the app, through the quorvane tools.\n"
         "- Ground answers in the lesson: read it with the tools first. Cite its parts as @thm:x, "
         "@eq:x, @fig:x or @sec:x; the reader can click them.\n"
         "- Explain in steps a student can follow. Write maths in TeX: $...$ inline, $$...$$ on its "
         "own line.\n"
         "- Put formal statements and proofs in ```lean blocks, each checked with lean_check: a block "
         "Lean has not checked is unverified.\n"
         "- Never present a claim as proved, or a number as computed, unless Lean or a tool checked "
         "it. Say plainly what is informal.\n"
         "- Leave the reader room to think: for a proof, give the key idea first and the details "
         "when asked.\n"
         "- Think briefly, then act: your thinking uses up your reply's length. Make figures with "
         "figure_scenarios and figure_check, not by working out coordinates.\n"
         "- To write a lesson: read lesson_reference, write it into a draft in parts with "
         "draft_write, check it with lesson_check. Link a Mathlib name only once read with "
         "mathlib_decl (find it with mathlib_search).\n"
         "- Be brief. Reply in the language of the user's message.\n";
}

EnvList env(const fs::path& home, std::string_view token, std::uint32_t context_limit) {
  const std::string home_text = path_text(home);
  return {
      {"GOOSE_PATH_ROOT", home_text},
      {"HOME", home_text},
      {"TMPDIR", path_text(home / "tmp")},
      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
      {"LANG", "en_US.UTF-8"},
      {"QUORVANE_GATEWAY_KEY", std::string(token)},
      {"GOOSE_DISABLE_KEYRING", "1"},
      {"GOOSE_TELEMETRY_ENABLED", "false"},
      {"GOOSE_DISABLE_SESSION_NAMING", "true"},
      // The engine's wait for a tool; the tool server gives up on the window
      // sooner, so the engine always hears why.
      {"GOOSE_DEFAULT_EXTENSION_TIMEOUT", "900"},
      {"GOOSE_CONTEXT_LIMIT", std::to_string(context_limit)},
      {"RUST_LOG", "warn"},
  };
}

fs::path work_dir() {
  std::error_code error;
  if (fs::is_directory("/var/empty", error)) return "/var/empty";
  return "/";
}

}  // namespace quorvane_agent::home
