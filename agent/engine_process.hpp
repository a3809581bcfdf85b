#pragma once
// The engine as a child process that speaks in lines: one "engine-io" thread
// per engine starts it, writes queued lines to its standard input, reads its
// standard output and standard error line by line, and stops it when its
// output ends. The thread that starts a child is the one whose end kills it
// (the death signal follows the spawning thread), so the engine can never
// outlive this thread, nor the program.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/child_process.hpp"
#include "base/result.hpp"

namespace quorvane_agent::acp {

struct ProcessLimits {
  // A longer line of standard output is dropped whole (the conversation goes
  // on); the same bound as every other reader of a child's output.
  std::size_t max_line_bytes = std::size_t{32} << 20;
  // A longer line of standard error is cut to this many bytes.
  std::size_t max_error_line_bytes = std::size_t{8} << 10;
  // How long a stop waits for the killed engine to be gone, and how long the
  // end of output waits for standard error to close after the engine died.
  std::chrono::milliseconds stop_wait{2000};
};

// Called on the engine-io thread, one at a time; they must not wait.
struct LineHandlers {
  // A line of standard output without its line feed (and a carriage return
  // before it), ill-formed UTF-8 replaced by U+FFFD.
  std::function<void(std::string)> on_line;
  std::function<void(std::string)> on_error_line;
  // Once, after standard output ended, the engine was stopped and standard
  // error was read to its end.
  std::function<void()> on_end;
};

class EngineProcess {
 public:
  // Starts the child on a new engine-io thread; nothing is read until begin.
  // Fails with the child helper's "Could not start …" text.
  static quorvane_base::Result<std::shared_ptr<EngineProcess>> start(quorvane_base::ProcessSpec spec,
                                                                     ProcessLimits limits = {});
  // Kills the engine (see kill).
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts reading and writing; the handlers are dropped after on_end.
  void begin(LineHandlers handlers);
  // Queues `text` and a line feed for standard input; never waits. Lines
  // leave whole and in order; once writing failed they are dropped.
  void send_line(std::string text);
  // Sends SIGKILL to the engine now, without waiting; its output then ends.
  void kill();
  // Waits at most `bound` until the engine has been reaped; true when it has.
  bool wait_reaped(std::chrono::milliseconds bound);

  struct State;
  explicit EngineProcess(std::shared_ptr<State> state);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane_agent::acp
