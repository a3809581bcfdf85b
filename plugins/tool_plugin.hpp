#pragma once
// One running tool of a plug-in: a program that speaks line-framed JSON-RPC
// 2.0 on its standard input and output (`initialize`, then
// `notifications/initialized`, `tools/list`, `tools/call`). Every command
// starts one, asks it one thing and stops it; nothing outlives the call.
//
// Sandboxed, the tool runs under bwrap through the sandbox launcher: the
// system folders read-only, the home folder, /tmp and /run hidden, its own
// folder and the given read folders read-only, a fresh private folder
// (mkdtemp, 0700) read-write as HOME, TMPDIR and MPLCONFIGDIR, no network,
// its own process and session, no capabilities, and program starts only
// from its own folder, its program and the given runnable paths.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/environment.hpp"
#include "base/result.hpp"
#include "lean/sandbox.hpp"
#include "plugins/manifest.hpp"

namespace quorvane_plugins::tools {

// The reader takes the tool's output through a buffer of this size.
inline constexpr std::size_t READ_BUFFER = 8192;
// A longer line ends the reading: the tool counts as stopped. Output is read
// only while a request waits, so at most one line is held.
inline constexpr std::size_t MAX_LINE = std::size_t{32} << 20;
// The wait for each line when none is given.
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{std::chrono::seconds(60)};
// A request's whole wait, lines that are not its answer included, is at most
// this many line waits.
inline constexpr int TOTAL_WAITS = 5;
// Stopping a sandboxed tool waits at most this long for the last of its
// sandbox's processes to end; they are killed, so only a process stuck in
// the kernel takes longer.
inline constexpr std::chrono::milliseconds SANDBOX_END_WAIT{std::chrono::seconds(5)};
// When a sandboxed tool's output ends, the wait for its sandbox's end, which
// tells whether a limit ended it; a tool that closed its output and runs on
// costs the request this much.
inline constexpr std::chrono::milliseconds STOP_CAUSE_WAIT{200};

// The only variables a tool is given from the program's environment (HOME,
// TMPDIR and MPLCONFIGDIR are the private folder's when sandboxed): API keys
// and the rest stay with the program.
inline constexpr std::string_view PASSED_VARIABLES[] = {"PATH", "LANG", "HOME", "TMPDIR", "MPLCONFIGDIR"};

struct ToolOptions {
  // Folders the sandboxed tool may read besides its own folder.
  std::vector<std::filesystem::path> read_paths;
  // Files and folders the sandboxed tool may start programs from besides its
  // own folder and its program (an interpreter, its environment's "bin", its
  // standard library). Never a whole system prefix.
  std::vector<std::filesystem::path> run_paths;
  // The wait for each line; 60 s when absent.
  std::optional<std::chrono::milliseconds> timeout;
  // A request's whole wait; TOTAL_WAITS line waits when absent.
  std::optional<std::chrono::milliseconds> total_timeout;
  // A first command word found here is replaced by its path.
  std::map<std::string, std::filesystem::path, std::less<>> commands;
  bool sandboxed = false;
  // The sandbox's launcher, "quorvane-sandbox".
  std::filesystem::path launcher;
  // What each process of the sandboxed tool may use.
  quorvane_lean::sandbox::Limits limits = quorvane_lean::sandbox::kToolLimits;
  // Where PATH, LANG and HOME come from.
  quorvane_base::Environment environment = quorvane_base::process_environment();
};

// The environment a tool gets: the passed variables of `from`, then HOME,
// TMPDIR and MPLCONFIGDIR set to `private_folder` when there is one.
quorvane_base::Environment tool_environment(const quorvane_base::Environment& from,
                                            const std::optional<std::filesystem::path>& private_folder);

// One request as the wire carries it: compact JSON, keys in byte order, a
// line feed at the end.
std::string request_line(std::uint64_t id, std::string_view method, const nlohmann::json& params);

// What one line of the tool's output is to the request with id `id`: not
// JSON; JSON but not its answer (not an object, or no whole number id equal
// to `id`: a later "id" member replaces an earlier one); its error (the
// "error" member's "message" when that is text, else "error"); or its
// result (the "result" member, null when absent). Only "id", "error" and
// "result" are kept while the line is read.
struct NotJson {};
struct NotTheAnswer {};
struct AnswerError {
  std::string message;
};
using AnswerLine = std::variant<NotJson, NotTheAnswer, AnswerError, nlohmann::json>;
AnswerLine read_answer(std::string_view line, std::uint64_t id);

class ToolPlugin {
 public:
  // Starts the tool in `folder` and completes the handshake; "this plugin has
  // no tools", "no home folder", "could not start {}: {}", the handshake's
  // failure, or "the plugin stopped: {}".
  static quorvane_base::Result<ToolPlugin> start(const std::filesystem::path& folder, const Manifest& manifest,
                                                 const ToolOptions& options);

  ToolPlugin(ToolPlugin&&) noexcept;
  ToolPlugin& operator=(ToolPlugin&&) noexcept;
  // Stops the tool: its whole process group (the sandbox with everything in
  // it) is killed and reaped, the reader ends and the private folder goes.
  // The sandbox's mounts, with no process left among them, are let go of a
  // moment later on a thread of their own.
  ~ToolPlugin();

  // One request and its answer's `result` (null when absent). Lines that are
  // not its answer are dropped. "the plugin stopped: {}", "the plugin
  // stopped", "the tool ran out of processor time", "no answer to {method}
  // in {} s", the error's message or "error".
  quorvane_base::Result<nlohmann::json> request(std::string_view method, nlohmann::json params);
  // The `tools` array of "tools/list", each as the tool wrote it; none when
  // the result has no such array.
  quorvane_base::Result<std::vector<nlohmann::json>> list_tools();
  // The result of "tools/call", unchanged.
  quorvane_base::Result<nlohmann::json> call(std::string_view name, nlohmann::json arguments);

  // The private folder of a sandboxed tool.
  const std::optional<std::filesystem::path>& private_folder() const;
  // The process id of what was started (bwrap, when sandboxed).
  int pid() const;

 private:
  struct State;
  explicit ToolPlugin(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvane_plugins::tools
