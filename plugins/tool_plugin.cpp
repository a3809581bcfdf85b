#include "plugins/tool_plugin.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <system_error>
#include <thread>
#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/errno_text.hpp"
#include "base/paths.hpp"
#include "base/unique_fd.hpp"
#include "lean/sandbox.hpp"
#include "lean/text.hpp"

namespace quorvane_plugins::tools {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;
using nlohmann::json;

namespace {

// The tool's standard output read line by line through one READ_BUFFER-sized
// buffer, on the thread of the request that waits: no thread hand-over per
// answer, and nothing is read before a request asks, so a flood of output
// waits in the pipe (and then in the tool) rather than in memory.
class LineReader {
 public:
  struct Stopped {};
  struct TimedOut {};
  // A line is a view into the reader's buffer, good until the next call.
  using Read = std::variant<std::string_view, Stopped, TimedOut>;

  explicit LineReader(quorvane_base::UniqueFd out) : out_(std::move(out)) {}

  // The next line, the end of the tool's output (also a read error or a line
  // longer than MAX_LINE), or the deadline. `now` is the caller's reading of
  // the clock, taken just before: a request makes one reading, not two.
  Read next(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now) {
    for (bool first = true;; first = false) {
      if (auto line = take_line()) return *line;
      if (stopped_) return Stopped{};
      if (partial_.size() - start_ > MAX_LINE) return stop();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - (first ? now : std::chrono::steady_clock::now()));
      if (left.count() <= 0) return TimedOut{};
      pollfd fd{out_.get(), POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
      if (ready < 0 && errno != EINTR) return stop();
      if (ready <= 0) continue;
      const ssize_t got = ::read(out_.get(), buffer_, sizeof buffer_);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        // The last line may end at the end of output; the buffer is left as
        // it is until the next call, which answers Stopped.
        stopped_ = true;
        if (partial_.size() == start_) return Stopped{};
        std::string_view last(partial_.data() + start_, partial_.size() - start_);
        start_ = partial_.size();
        scanned_ = 0;
        return without_cr(last);
      }
      partial_.append(buffer_, static_cast<std::size_t>(got));
    }
  }

  // Ends the reading, as for a line that is not text: the tool counts as
  // stopped from now on.
  Read stop() {
    stopped_ = true;
    partial_.clear();
    start_ = 0;
    scanned_ = 0;
    out_.reset();
    return Stopped{};
  }

 private:
  std::optional<Read> take_line() {
    const auto end = partial_.find('\n', start_ + scanned_);
    if (end == std::string::npos) {
      scanned_ = partial_.size() - start_;
      // Taken lines are dropped from the front now and then, not one by one.
      if (start_ > 0) {
        partial_.erase(0, start_);
        start_ = 0;
      }
      return std::nullopt;
    }
    if (end - start_ > MAX_LINE) return stop();
    std::string_view line(partial_.data() + start_, end - start_);
    start_ = end + 1;
    scanned_ = 0;
    return without_cr(line);
  }
  static std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  quorvane_base::UniqueFd out_;
  std::string partial_;
  std::size_t start_ = 0;    // where the lines not yet taken begin
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool stopped_ = false;
  char buffer_[READ_BUFFER];
};

// "Could not start {name}: {reason}." as base words it, down to the reason.
std::string start_reason(const std::string& message) {
  const auto colon = message.find(": ");
  std::string reason = colon == std::string::npos ? message : message.substr(colon + 2);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

// The sandbox's first process, bwrap's one child (`outer` is bwrap itself):
// a pidfd of it and, while it runs, its mount namespace. That process ends
// only once the kernel has ended every other process of the sandbox's PID
// namespace, so its pidfd turning readable is the sandbox's end; bwrap
// itself may end before it. Taken while bwrap still runs: a pid read from
// the list of its children is checked, once pinned by the pidfd, to still be
// bwrap's child and so not reused.
struct SandboxProcess {
  quorvane_base::UniqueFd pidfd;
  quorvane_base::UniqueFd mounts;
};

SandboxProcess sandbox_first_process(pid_t outer) {
  std::ifstream children(fmt::format("/proc/{0}/task/{0}/children", outer));
  pid_t inner = 0;
  if (!(children >> inner) || inner <= 0) return {};
  SandboxProcess found;
  found.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, inner, 0)));
  if (!found.pidfd) return {};
  // Its parent is field 4.
  const std::vector<std::string> fields = quorvane_base::process_stat_fields(inner);
  if (fields.size() < 2 || fields[1] != std::to_string(outer)) return {};
  found.mounts.reset(::open(fmt::format("/proc/{}/ns/mnt", inner).c_str(), O_RDONLY | O_CLOEXEC));
  return found;
}

// Lets go of an ended sandbox's mount namespace on a thread of its own. The
// last hold on a mount namespace takes its mounts down and then waits for an
// RCU grace period, milliseconds on a busy machine; held here, that wait
// falls on this thread instead of on the sandbox's first process, whose end
// the stop waits for. Nothing runs in the namespace any more: it is only
// mounts, and the private folder's inode, which they keep until then.
void release_in_background(quorvane_base::UniqueFd mounts) {
  try {
    std::thread([held = std::move(mounts)]() mutable { held.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the descriptor closes here, as it goes.
  }
}

fs::path absolute_or_same(const fs::path& path) {
  std::error_code error;
  fs::path made = fs::absolute(path, error);
  return error ? path : made;
}

}  // namespace

quorvane_base::Environment tool_environment(const quorvane_base::Environment& from,
                                            const std::optional<fs::path>& private_folder) {
  quorvane_base::Environment environment;
  for (const auto name : PASSED_VARIABLES) {
    if (const auto found = from.find(name); found != from.end()) environment.emplace(name, found->second);
  }
  if (private_folder) {
    for (const char* name : {"HOME", "TMPDIR", "MPLCONFIGDIR"}) environment[name] = private_folder->string();
  }
  return environment;
}

std::string request_line(std::uint64_t id, std::string_view method, const json& params) {
  // The envelope's keys are fixed and already in byte order, so only the
  // method and the params go through the serializer: no object is built
  // around (and no copy made of) the arguments on every request.
  constexpr auto replace = json::error_handler_t::replace;
  std::string line = R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","method":)";
  line += json(method).dump(-1, ' ', false, replace);
  line += R"(,"params":)";
  line += params.dump(-1, ' ', false, replace);
  line += "}\n";
  return line;
}

struct ToolPlugin::State {
  std::optional<quorvane_base::Child> child;
  quorvane_base::UniqueFd input;
  std::optional<LineReader> reader;
  std::optional<fs::path> private_folder;
  std::chrono::milliseconds timeout{DEFAULT_TIMEOUT};
  std::chrono::milliseconds total_timeout{DEFAULT_TIMEOUT * TOTAL_WAITS};
  std::uint64_t last_id = 0;
  int pid = 0;

  // Writes the whole text; the system's error text on failure.
  Result<void> write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t put = ::write(input.get(), text.data(), text.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(quorvane_base::errno_text(errno));
      }
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
  }

  ~State() {
    // The whole group goes: bwrap takes the sandbox's own processes with it.
    // They end after bwrap, so the sandbox's end is awaited (bounded) before
    // its private folder goes: nothing of it is left once the tool is
    // stopped, and nothing of it writes into the folder while it is removed.
    // The sandbox's first process is killed at once too, beside bwrap, rather
    // than only once bwrap has ended and its death signal reaches the sandbox:
    // both end together, and its end ends every other process of the sandbox.
    // Its mount namespace is held meanwhile, so that process ends without
    // taking the mounts down, and is let go of once the folder is removed.
    SandboxProcess sandbox;
    if (child && private_folder) sandbox = sandbox_first_process(child->pid());
    if (sandbox.pidfd) ::syscall(SYS_pidfd_send_signal, sandbox.pidfd.get(), SIGKILL, nullptr, 0);
    if (child) child->kill();
    if (sandbox.pidfd) {
      pollfd ended{sandbox.pidfd.get(), POLLIN, 0};
      const auto until = std::chrono::steady_clock::now() + SANDBOX_END_WAIT;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
        if (ready >= 0 || errno != EINTR) break;
      }
    }
    input.reset();
    reader.reset();
    if (private_folder) {
      // remove_all deletes links, never what they point at.
      std::error_code error;
      fs::remove_all(*private_folder, error);
    }
    if (sandbox.mounts) release_in_background(std::move(sandbox.mounts));
  }
};

ToolPlugin::ToolPlugin(std::unique_ptr<State> state) : state_(std::move(state)) {}
ToolPlugin::ToolPlugin(ToolPlugin&&) noexcept = default;
ToolPlugin& ToolPlugin::operator=(ToolPlugin&&) noexcept = default;
ToolPlugin::~ToolPlugin() = default;

const std::optional<fs::path>& ToolPlugin::private_folder() const { return state_->private_folder; }
int ToolPlugin::pid() const { return state_->pid; }

Result<ToolPlugin> ToolPlugin::start(const fs::path& folder, const Manifest& manifest, const ToolOptions& options) {
  if (!manifest.tools || manifest.tools->command.empty()) return fail("this plugin has no tools");
  std::vector<std::string> words = manifest.tools->command;
  if (const auto mapped = options.commands.find(words.front()); mapped != options.commands.end()) {
    words.front() = absolute_or_same(mapped->second).string();
  }
  const fs::path program = words.front();
  const std::vector<std::string> args(words.begin() + 1, words.end());

  auto state = std::make_unique<State>();
  state->timeout = options.timeout.value_or(DEFAULT_TIMEOUT);
  state->total_timeout = options.total_timeout.value_or(state->timeout * TOTAL_WAITS);

  quorvane_base::ProcessSpec spec;
  if (options.sandboxed) {
    const auto home = quorvane_base::non_empty(options.environment, "HOME");
    if (!home) return fail("no home folder");
    auto made = quorvane_base::make_private_dir(quorvane_base::temp_dir(options.environment), "quorvane-plugin-");
    if (!made) return made.error();
    state->private_folder = *made;

    namespace sandbox = quorvane_lean::sandbox;
    sandbox::Confinement confinement;
    confinement.home = *home;
    confinement.readable.push_back(folder);
    confinement.readable.insert(confinement.readable.end(), options.read_paths.begin(), options.read_paths.end());
    // Starts: the plug-in's own programs, the program itself and what the
    // caller names. A bare program name is found nowhere and cannot start.
    confinement.runnable.push_back(folder);
    if (program.has_parent_path()) confinement.runnable.push_back(sandbox::canonical_or_same(program));
    confinement.runnable.insert(confinement.runnable.end(), options.run_paths.begin(), options.run_paths.end());
    confinement.writable = *state->private_folder;
    if (const auto runtime = quorvane_base::non_empty(options.environment, "XDG_RUNTIME_DIR")) {
      confinement.runtime_dir = *runtime;
    }
    confinement.working_dir = sandbox::canonical_or_same(folder);
    // A tool lives for one call or one session, and stopping it ends its
    // whole sandbox anyway: bwrap's waiting first process would cost every
    // start a fork and buy nothing.
    confinement.reaper = false;
    spec = sandbox::confined(confinement, options.launcher, program, args);
  } else {
    spec.program = program;
    spec.args = args;
  }
  spec.environment = tool_environment(options.environment, state->private_folder);
  spec.working_dir = folder;
  spec.stdin_mode = quorvane_base::StreamMode::pipe;
  spec.stdout_mode = quorvane_base::StreamMode::pipe;
  spec.stderr_mode = quorvane_base::StreamMode::null;
  spec.kill_grace = std::chrono::milliseconds(0);

  auto child = quorvane_base::Child::spawn(spec);
  if (!child) return fail(fmt::format("could not start {}: {}", program.string(), start_reason(child.message())));
  state->pid = child->pid();
  state->input = child->take_stdin();
  if (!state->input) return fail("no stdin");
  quorvane_base::UniqueFd output = child->take_stdout();
  if (!output) return fail("no stdout");
  state->child.emplace(std::move(*child));

  state->reader.emplace(std::move(output));

  ToolPlugin tool(std::move(state));
  const json hello = {{"capabilities", json::object()},
                      {"clientInfo", {{"name", "quorvane"}, {"version", "0.1.0"}}},
                      {"protocolVersion", "2025-06-18"}};
  if (auto answered = tool.request("initialize", hello); !answered) return answered.error();
  const json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  if (auto written = tool.state_->write(initialized.dump() + "\n"); !written) {
    return fail(fmt::format("the plugin stopped: {}", written.message()));
  }
  return tool;
}

Result<json> ToolPlugin::request(std::string_view method, json params) {
  State& s = *state_;
  const std::uint64_t id = ++s.last_id;
  if (auto written = s.write(request_line(id, method, params)); !written) {
    return fail(fmt::format("the plugin stopped: {}", written.message()));
  }
  const auto started = std::chrono::steady_clock::now();
  const auto last_moment = started + s.total_timeout;
  for (bool first = true;; first = false) {
    const auto now = first ? started : std::chrono::steady_clock::now();
    const bool whole_wait = now + s.timeout >= last_moment;
    auto taken = s.reader->next(whole_wait ? last_moment : now + s.timeout, now);
    if (std::holds_alternative<LineReader::Stopped>(taken)) return fail("the plugin stopped");
    if (std::holds_alternative<LineReader::TimedOut>(taken)) {
      const auto waited = whole_wait ? s.total_timeout : s.timeout;
      return fail(fmt::format("no answer to {} in {} s", method,
                              std::chrono::duration_cast<std::chrono::seconds>(waited).count()));
    }
    const std::string_view line = std::get<std::string_view>(taken);
    json message = json::parse(line.begin(), line.end(), nullptr, false);
    if (message.is_discarded()) {
      // A line that is not UTF-8 ends the reading. One that parses is UTF-8
      // already (the parser checks every string, and nothing else may hold
      // a byte above 127), so only the others are looked at.
      if (!quorvane_lean::text::is_valid_utf8(line)) {
        s.reader->stop();
        return fail("the plugin stopped");
      }
      continue;
    }
    if (!message.is_object()) continue;
    const auto found = message.find("id");
    if (found == message.end() || !found->is_number_integer()) continue;
    // A negative id never matches; is_number_integer covers both signs.
    if (found->is_number_unsigned() ? found->get<std::uint64_t>() != id : true) continue;
    if (const auto error = message.find("error"); error != message.end()) {
      if (error->is_object()) {
        if (const auto text = error->find("message"); text != error->end() && text->is_string()) {
          return fail(text->get<std::string>());
        }
      }
      return fail("error");
    }
    const auto result = message.find("result");
    return result == message.end() ? json(nullptr) : std::move(*result);
  }
}

Result<std::vector<json>> ToolPlugin::list_tools() {
  auto result = request("tools/list", json::object());
  if (!result) return result.error();
  if (result->is_object()) {
    if (const auto tools = result->find("tools"); tools != result->end() && tools->is_array()) {
      return std::vector<json>(tools->begin(), tools->end());
    }
  }
  return std::vector<json>{};
}

Result<json> ToolPlugin::call(std::string_view name, json arguments) {
  // Built member by member: an initializer list would make (and copy) a
  // two-element array for each member first.
  json params(json::value_t::object);
  params.emplace("arguments", std::move(arguments));
  params.emplace("name", name);
  return request("tools/call", std::move(params));
}

}  // namespace quorvane_plugins::tools
