#include "lean/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

#include "base/duration_text.hpp"
#include "base/errno_text.hpp"
#include "base/json.hpp"
#include "lean/lsp.hpp"
#include "lean/server_impl.hpp"
#include "lean/server_route.hpp"
#include "lean/text.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::server {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string ServerError::text() const {
  switch (kind) {
    case Kind::Start:
      return fmt::format("could not start `lake serve`: {}", detail);
    case Kind::Stopped:
      return fmt::format("the Lean server stopped: {}", detail);
    case Kind::Timeout:
      return fmt::format("the Lean server did not answer {} within {} s", method,
                         quorvane_base::seconds_text(waited));
    case Kind::Answered:
      return fmt::format("the Lean server answered {} with an error: {}", method, detail);
    case Kind::NoDiagnostics:
      return fmt::format("the Lean server published no diagnostics for {}", detail);
  }
  return detail;
}

std::string file_uri(const fs::path& path) {
  static constexpr auto kCopied = boost::urls::unreserved_chars + boost::urls::grammar::lut_chars('/');
  return "file://" + boost::urls::encode(text::valid_utf8(path.native()), kCopied);
}

namespace {

// Bytes read at once from the server's output and from its standard error.
constexpr std::size_t kOutputChunk = 65536;
constexpr std::size_t kErrorChunk = 8192;
// A standard-error line is kept up to this many bytes; the rest of it is
// dropped, so a server that never ends a line cannot grow the tail.
constexpr std::size_t kMaxTailLineBytes = 8192;

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// base's spawn error reads "Could not start {name}: {reason}."; the server's
// own text wants only the reason.
std::string spawn_reason(const std::string& message, const fs::path& program) {
  const std::string prefix = fmt::format("Could not start {}: ", program.filename().string());
  std::string reason = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

enum class WriteEnd { done, timed_out, failed };
struct WriteOutcome {
  WriteEnd end = WriteEnd::done;
  std::size_t written = 0;
  int error = 0;
};

// Writes all of `bytes` to a non-blocking descriptor, waiting for room in the
// pipe until `deadline`.
WriteOutcome write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      outcome.end = WriteEnd::failed;
      outcome.error = errno;
      return outcome;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      outcome.end = WriteEnd::timed_out;
      return outcome;
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000))) < 0 && errno != EINTR) {
      outcome.end = WriteEnd::failed;
      outcome.error = errno;
      return outcome;
    }
  }
  return outcome;
}

// The turn to write to the server's input, waited for until a deadline.
// (A timed mutex would do, but ThreadSanitizer cannot see its timed lock.)
class WriterTurn {
 public:
  WriterTurn(StdinWriter& writer, Clock::time_point deadline) : writer_(writer) {
    std::unique_lock lock(writer_.mutex);
    if (writer_.idle.wait_until(lock, deadline, [&] { return !writer_.busy; })) {
      writer_.busy = true;
      held_ = true;
    }
  }
  ~WriterTurn() { end(); }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

  explicit operator bool() const { return held_; }
  void end() {
    if (!held_) return;
    held_ = false;
    {
      std::lock_guard lock(writer_.mutex);
      writer_.busy = false;
    }
    writer_.idle.notify_one();
  }

 private:
  StdinWriter& writer_;
  bool held_ = false;
};

ServerResult<void> write_frame(StdinWriter& writer, ServerState& state, const json& message,
                               Clock::time_point deadline, std::string_view method,
                               std::chrono::milliseconds timeout, std::chrono::milliseconds drain) {
  const std::string frame = lsp::encode(message);
  WriterTurn turn(writer, deadline);
  if (!turn) return ServerError::timeout(std::string(method), timeout);
  if (writer.broken || !writer.fd) {
    turn.end();
    std::lock_guard state_lock(state.mutex);
    return ServerError::stopped(state.closed.value_or("its input was cut short"));
  }
  const WriteOutcome outcome = write_all(writer.fd.get(), frame, deadline);
  switch (outcome.end) {
    case WriteEnd::done:
      return {};
    case WriteEnd::failed: {
      // The server has gone. Its output reader is about to say why (the end
      // of its output and its last standard-error lines): one reason for
      // every caller. Else what it wrote last, else the system's words.
      turn.end();
      {
        std::unique_lock state_lock(state.mutex);
        // The reader itself waits up to `drain` for standard error to end.
        state.changed.wait_for(state_lock, drain * 2, [&] { return state.closed.has_value(); });
        if (state.closed) return ServerError::stopped(*state.closed);
      }
      std::string tail = state.tail_text();
      return ServerError::stopped(tail.empty() ? quorvane_base::errno_text(outcome.error) : std::move(tail));
    }
    case WriteEnd::timed_out:
      break;
  }
  if (outcome.written > 0) {
    // Half a frame is in the pipe: nothing after it could be framed, so the
    // server is given up and the next user starts a new one.
    writer.broken = true;
    turn.end();
    state.close(fmt::format("a message could not be written to it within {} s",
                            quorvane_base::seconds_text(timeout)));
  }
  return ServerError::timeout(std::string(method), timeout);
}

// Closes the server because a message it wrote is not JSON; false, so the
// reader stops.
bool refuse(ServerState& state, const std::string& reason) {
  state.close(lsp::FrameError{lsp::FrameError::Kind::InvalidJson, reason}.text());
  return false;
}

}  // namespace

bool dispatch(std::string_view body, RouteReader& router, ServerState& state, StdinWriter& writer,
              std::chrono::milliseconds write_timeout) {
  std::optional<json> whole;
  std::optional<Route> route = router.read(body);
  if (!route) {
    // The quick pass cannot vouch for the text: the whole reading decides,
    // and names the fault if there is one.
    auto value = quorvane_base::parse_json(body);
    if (!value) return refuse(state, value.message());
    route = route_of(*value);
    whole = std::move(*value);
  }
  switch (route->kind) {
    case Route::Kind::ignored:
      return true;
    case Route::Kind::request: {
      // The server's own request (a progress token, a configuration): every
      // one is answered with a null result. They are rare, so read whole.
      if (!whole) {
        auto value = quorvane_base::parse_json(body);
        if (!value) return refuse(state, value.message());
        // Both readers follow one set of rules; this only guards the lookups below.
        if (route_of(*value).kind != Route::Kind::request) return true;
        whole = std::move(*value);
      }
      json answer = json::object();
      answer["id"] = whole->at("id");
      answer["jsonrpc"] = "2.0";
      answer["result"] = nullptr;
      const std::string method = whole->at("method").get<std::string>();
      (void)write_frame(writer, state, answer, Clock::now() + write_timeout, method, write_timeout,
                        std::chrono::milliseconds(0));
      return true;
    }
    case Route::Kind::diagnostics: {
      // Addresses are compared decoded; most hold no escape at all.
      std::string key = route->uri.find('%') == std::string::npos ? std::move(route->uri)
                                                                  : text::percent_decode(route->uri);
      {
        std::lock_guard lock(state.mutex);
        if (!state.open_documents.count(key)) return true;
        state.diagnostics[std::move(key)].assign(body);
      }
      state.changed.notify_all();
      return true;
    }
    case Route::Kind::answer: {
      {
        std::lock_guard lock(state.mutex);
        if (!state.pending.count(route->id)) return true;  // late, or never asked for
        state.answers[route->id].assign(body);
      }
      state.changed.notify_all();
      return true;
    }
  }
  return true;
}

// ---------------------------------------------------------------- FrameQueue

bool FrameQueue::push(Chunk& chunk) {
  const std::size_t bytes = chunk.bytes.size();
  {
    std::unique_lock lock(mutex_);
    // An empty queue takes a chunk of any size, so a long message passes.
    drained_.wait(lock, [&] { return given_up_ || bytes_ == 0 || bytes_ + bytes <= kMaxQueuedBytes; });
    if (given_up_) return false;
    chunks_.push_back(std::move(chunk));
    bytes_ += bytes;
    chunk = Chunk{};
    if (!spare_.empty()) {
      chunk.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  filled_.notify_one();
  return true;
}

void FrameQueue::end(std::string reason) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = std::move(reason);
  }
  filled_.notify_one();
}

bool FrameQueue::take(std::vector<Chunk>& done, std::string& reason) {
  // Buffers of a usual size are read into again; one grown for a long
  // message is let go, so it does not stay for the server's life.
  constexpr std::size_t kSpareBuffers = 4;
  constexpr std::size_t kSpareBytes = 1 << 20;
  {
    std::unique_lock lock(mutex_);
    for (auto& chunk : done) {
      if (spare_.size() < kSpareBuffers && chunk.bytes.size() <= kSpareBytes) spare_.push_back(std::move(chunk.bytes));
    }
  }
  done.clear();  // what was not kept is freed outside the lock
  {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return !chunks_.empty() || ended_.has_value(); });
    if (chunks_.empty()) {
      reason = *ended_;
      return false;
    }
    done.swap(chunks_);
    bytes_ = 0;
  }
  drained_.notify_one();
  return true;
}

void FrameQueue::give_up() {
  {
    std::lock_guard lock(mutex_);
    given_up_ = true;
  }
  drained_.notify_one();
}

namespace {

enum class Readable { data, stop, error };

// Waits until `fd` can be read or the stop pipe says the server is going.
Readable wait_readable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) >= 0) break;
    if (errno != EINTR) return Readable::error;
  }
  if (fds[1].revents != 0) return Readable::stop;
  return Readable::data;
}

}  // namespace

void read_output(ServerState& state, FrameQueue& frames, int out_fd, int stop_fd,
                 std::chrono::milliseconds stderr_drain) {
  lsp::Decoder decoder;
  Chunk chunk;  // the bodies cut from the decoder's buffer since it was last handed over
  std::string reason;
  bool stopping = false;
  for (;;) {
    const Readable readable = wait_readable(out_fd, stop_fd);
    if (readable == Readable::stop) {
      reason = "the server was stopped";
      stopping = true;
      break;
    }
    // Read straight into the decoder: the bytes are copied once, by the kernel.
    const std::span<char> room = decoder.prepare(kOutputChunk);
    const ssize_t n = ::read(out_fd, room.data(), room.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 || readable == Readable::error) {
      reason = quorvane_base::errno_text(errno);
      break;
    }
    if (n == 0) {
      reason = "the server closed its output";
      break;
    }
    decoder.commit(static_cast<std::size_t>(n));
    std::optional<lsp::FrameError> broken;
    for (;;) {
      lsp::Framed next = decoder.next_body();
      if (std::holds_alternative<lsp::NeedMore>(next)) break;
      if (auto* error = std::get_if<lsp::FrameError>(&next)) {
        broken = std::move(*error);
        break;
      }
      chunk.bodies.push_back(std::get<std::string_view>(next));
    }
    // The router reads the bodies where they lie; the decoder goes on in
    // another buffer. What came before a broken frame is still routed.
    if (!chunk.bodies.empty()) {
      decoder.hand_over(chunk.bytes);
      if (!frames.push(chunk)) return;
    }
    if (broken) {
      // A stream we cannot frame cannot be trusted further.
      frames.end(broken->text());
      return;
    }
  }
  if (!stopping) {
    // The output and standard error end together when the server dies, but
    // their readers race: give the other one a moment to take the last lines
    // that say why.
    std::unique_lock lock(state.tail_mutex);
    state.tail_changed.wait_for(lock, stderr_drain, [&] { return state.stderr_ended; });
  }
  std::string tail = state.tail_text();
  frames.end(tail.empty() ? reason : fmt::format("{}: {}", reason, tail));
}

void route_output(ServerState& state, FrameQueue& frames, StdinWriter& writer,
                  std::chrono::milliseconds write_timeout) {
  RouteReader router;
  std::vector<Chunk> chunks;
  std::string reason;
  while (frames.take(chunks, reason)) {
    for (const auto& chunk : chunks) {
      for (const std::string_view body : chunk.bodies) {
        if (!dispatch(body, router, state, writer, write_timeout)) {
          frames.give_up();
          return;
        }
      }
    }
  }
  state.close(std::move(reason));
}

namespace {

void read_errors(std::shared_ptr<ServerState> state, quorvane_base::UniqueFd err, int stop_fd) {
  name_thread("lean-stderr");
  std::vector<char> chunk(kErrorChunk);
  std::string line;
  auto keep = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard lock(state->tail_mutex);
    state->tail.push_back(text::valid_utf8(line));
    if (state->tail.size() > TAIL_LINES) state->tail.pop_front();
    line.clear();
  };
  for (;;) {
    if (wait_readable(err.get(), stop_fd) == Readable::stop) break;
    const ssize_t n = ::read(err.get(), chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (!line.empty()) keep();
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[static_cast<std::size_t>(i)];
      if (c == '\n') {
        keep();
      } else if (line.size() < kMaxTailLineBytes) {
        line.push_back(c);
      }
    }
  }
  {
    std::lock_guard lock(state->tail_mutex);
    state->stderr_ended = true;
  }
  state->tail_changed.notify_all();
}

}  // namespace

// ---------------------------------------------------------------- ServerState

void ServerState::close(std::string reason) {
  {
    std::lock_guard lock(mutex);
    if (!closed) closed = std::move(reason);
  }
  changed.notify_all();
}

std::string ServerState::tail_text() {
  std::lock_guard lock(tail_mutex);
  std::string joined;
  for (const auto& line : tail) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

// ---------------------------------------------------------------- Impl

ServerResult<void> Server::Impl::write(const json& message, Clock::time_point deadline, std::string_view method,
                                       std::chrono::milliseconds timeout) {
  return write_frame(*stdin_writer, *state, message, deadline, method, timeout, options.stderr_drain);
}

ServerResult<json> Server::Impl::request(std::string_view method, json params, std::chrono::milliseconds timeout) {
  const std::uint64_t id = next_id.fetch_add(1);
  const auto deadline = Clock::now() + timeout;
  {
    std::lock_guard lock(state->mutex);
    state->pending.insert(id);
  }
  auto forget = [&] {
    std::lock_guard lock(state->mutex);
    state->pending.erase(id);
    state->answers.erase(id);
  };
  if (auto sent = write(lsp::request(id, method, std::move(params)), deadline, method, timeout); !sent) {
    forget();
    return sent.error();
  }
  std::unique_lock lock(state->mutex);
  for (;;) {
    // A stored answer wins over a closed server, and both over the deadline.
    if (auto answer = state->answers.find(id); answer != state->answers.end()) {
      const std::string text = std::move(answer->second);
      state->answers.erase(answer);
      state->pending.erase(id);
      lock.unlock();
      // The output reader only routed the answer; it is read here, off its
      // thread. One that is not JSON ends the server, as a broken frame does.
      auto result = read_answer(method, text);
      if (!result && result.error().kind == ServerError::Kind::Stopped) state->close(result.error().detail);
      return result;
    }
    if (state->closed) {
      state->pending.erase(id);
      return ServerError::stopped(*state->closed);
    }
    if (Clock::now() >= deadline) {
      state->pending.erase(id);
      return ServerError::timeout(std::string(method), timeout);
    }
    state->changed.wait_until(lock, deadline);
  }
}

void Server::Impl::stop() {
  (void)request("shutdown", nullptr, options.shutdown_timeout);
  (void)write(lsp::notification("exit", nullptr), Clock::now() + options.shutdown_timeout, "exit",
              options.shutdown_timeout);
  {
    std::lock_guard lock(child_mutex);
    // A server that has read `exit` ends by itself; one that has not by the
    // grace is killed with its whole process group.
    if (child && !child->try_wait() && !child->wait_for(options.kill_grace).ok()) child->kill();
  }
  if (stop_write) {
    const char byte = 0;
    (void)!::write(stop_write.get(), &byte, 1);
  }
  if (output_reader.joinable()) output_reader.join();
  if (router.joinable()) router.join();
  if (error_reader.joinable()) error_reader.join();
}

// ---------------------------------------------------------------- Server

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { impl_->stop(); }

ServerResult<std::unique_ptr<Server>> Server::start(const fs::path& root, const fs::path& lake,
                                                    ServerOptions options) {
  // A write to a server that has gone must fail, not end the program.
  quorvane_base::ignore_sigpipe();

  quorvane_base::ProcessSpec spec;
  spec.program = lake;
  spec.args = options.args;
  spec.environment = options.environment ? *options.environment : quorvane_base::process_environment();
  spec.environment["PATH"] = toolchain::search_path(spec.environment);
  spec.working_dir = root;
  spec.stdin_mode = quorvane_base::StreamMode::pipe;
  spec.stdout_mode = quorvane_base::StreamMode::pipe;
  spec.stderr_mode = quorvane_base::StreamMode::pipe;
  spec.kill_grace = options.kill_grace;
  auto child = quorvane_base::Child::spawn(spec);
  if (!child) return ServerError::start(spawn_reason(child.message(), lake));

  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->options = std::move(options);
  impl->state = std::make_shared<ServerState>();
  impl->stdin_writer = std::make_shared<StdinWriter>();
  impl->stdin_writer->fd = child->take_stdin();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  impl->child.emplace(std::move(*child));

  int stop_pipe[2];
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    impl->child->kill();
    return ServerError::start(quorvane_base::errno_text(error));
  }
  impl->stop_read.reset(stop_pipe[0]);
  impl->stop_write.reset(stop_pipe[1]);
  const int stdin_fd = impl->stdin_writer->fd.get();
  ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);

  impl->frames = std::make_shared<FrameQueue>();
  try {
    // Each thread holds what it uses, so none outlives its data.
    impl->router = std::thread([state = impl->state, frames = impl->frames, writer = impl->stdin_writer,
                                timeout = impl->options.write_timeout] {
      name_thread("lean-route");
      route_output(*state, *frames, *writer, timeout);
    });
    impl->output_reader = std::thread([state = impl->state, frames = impl->frames, out = std::move(out),
                                       stop_fd = impl->stop_read.get(), drain = impl->options.stderr_drain]() mutable {
      name_thread("lean-output");
      read_output(*state, *frames, out.get(), stop_fd, drain);
      out.reset();  // a server still writing learns at once that nobody reads
    });
    impl->error_reader = std::thread(read_errors, impl->state, std::move(err), impl->stop_read.get());
  } catch (const std::system_error& error) {
    impl->child->kill();
    (void)!::write(impl->stop_write.get(), "", 1);
    impl->frames->end(error.what());
    if (impl->output_reader.joinable()) impl->output_reader.join();
    if (impl->router.joinable()) impl->router.join();
    return ServerError::start(error.what());
  }

  impl->toolchain = toolchain::project_toolchain(root).value_or("unknown toolchain");
  const std::string uri = file_uri(root);
  json params = {
      {"capabilities",
       {{"lean", {{"rpcWireFormat", "v1"}, {"silentDiagnosticSupport", true}}},
        {"textDocument", {{"publishDiagnostics", {{"relatedInformation", true}}}}}}},
      {"processId", static_cast<std::int64_t>(::getpid())},
      {"rootUri", uri},
      {"workspaceFolders", json::array({{{"name", "pack"}, {"uri", uri}}})},
  };
  // From here on a failure stops the half-started server as it goes.
  std::unique_ptr<Server> server(new Server(std::move(impl)));
  const auto initialize_timeout = server->impl_->options.initialize_timeout;
  if (auto answer = server->impl_->request("initialize", std::move(params), initialize_timeout); !answer) {
    return answer.error();
  }
  if (auto sent = server->send(lsp::notification("initialized", json::object())); !sent) return sent.error();
  return server;
}

bool Server::is_running() const {
  std::lock_guard lock(impl_->state->mutex);
  return !impl_->state->closed.has_value();
}

const fs::path& Server::root() const { return impl_->root; }
const std::string& Server::toolchain() const { return impl_->toolchain; }
const ServerOptions& Server::options() const { return impl_->options; }

ServerResult<json> Server::request(std::string_view method, json params, std::chrono::milliseconds timeout) {
  return impl_->request(method, std::move(params), timeout);
}

ServerResult<void> Server::send(const json& message) {
  const auto method = message.is_object() && message.contains("method") && message["method"].is_string()
                          ? message["method"].get<std::string>()
                          : std::string("a message");
  return impl_->write(message, Clock::now() + impl_->options.write_timeout, method, impl_->options.write_timeout);
}

// ---------------------------------------------------------------- SlotGuard

SlotGuard::SlotGuard(Server::Slots& slots) : slots_(slots) {
  std::unique_lock lock(slots_.mutex);
  slots_.freed.wait(lock, [&] { return slots_.count < MAX_CHECKS; });
  ++slots_.count;
}

SlotGuard::~SlotGuard() {
  {
    std::lock_guard lock(slots_.mutex);
    --slots_.count;
  }
  slots_.freed.notify_one();
}

}  // namespace quorvane_lean::server
