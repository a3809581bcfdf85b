#pragma once
// The one door from the page into the core: a call (command name, payload,
// calling window) is matched against the command table, its arguments are
// read in the table's order, and its body runs where the table says: on the
// delivery thread (synchronous commands, one at a time), on the shared
// runtime, or on the runtime's blocking pool. Every call is answered exactly
// once, with the compact JSON text of the result or with a plain message.
//
// The dispatcher holds nothing but its table and the table's index by name,
// both fixed when it is made, and takes no lock; bodies guard the shared
// states they use.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arguments.hpp"
#include "base/result.hpp"

namespace quorvane_lib {

struct App;
class ChannelSender;

// What a body answers: the compact JSON text of its result, or the message
// of its failure (shown to the reader as it stands).
using Answer = quorvane_base::Result<std::string>;

// Answers built from values by the rules of the answer writer.
Answer answer(const nlohmann::json& value);
Answer answer(const nlohmann::ordered_json& value);
// A flag (only a bool: a text must not turn into one by conversion).
template <class T>
  requires std::same_as<T, bool>
Answer answer(T flag) {
  return std::string(flag ? "true" : "false");
}
inline Answer answer_null() { return std::string("null"); }

// Where a command's body runs.
enum class Runs {
  sync,   // on the delivery thread, answered before the next call is taken
  async,  // as a task on the shared runtime (must not block)
  pool,   // as a task on the runtime's blocking pool
};

// What a parameter is: a key of the payload, or something the dispatcher
// hands in (the application, the calling window, a shared state).
enum class Inject { none, app, window, state };

struct Param {
  std::string key;  // the payload key, or the injected thing's name
  ArgKind kind = ArgKind::text;
  Inject inject = Inject::none;
};

// One call as its body sees it.
struct Call {
  std::string command;
  std::string window;      // the calling window's label; empty when unknown
  std::uint64_t page = 0;  // which page of that window made the call
  App* app = nullptr;
  Args args;

  // A sender for the channel argument `key`, bound to the calling page.
  ChannelSender channel(std::string_view key) const;
};

// The one-shot answer slot of a call. Copyable; the first answer counts and
// later ones are ignored. A call whose every copy goes unanswered is
// answered "{command} ended without an answer.".
class Reply {
 public:
  Reply(std::string command, std::function<void(Answer)> deliver);
  void operator()(Answer answer) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A body answers through its reply, at once or later from any thread (a
// dialog completes its call from the user's answer and holds no thread
// while it waits). A synchronous command's body answers before it returns,
// so that the delivery thread takes the next call only then.
using Body = std::function<void(Call&, Reply)>;

// A body that computes its answer where it runs.
Body plain(std::function<Answer(Call&)> body);
// The body of a command whose work is not in this build yet: it answers
// "{command} is not available in this build yet.".
Body not_built();

struct CommandSpec {
  std::string name;
  std::vector<Param> params;  // in reading order
  Runs runs = Runs::sync;
  Body body;
};

// The payload as the transport received it: JSON text, or raw bytes.
struct IncomingPayload {
  std::string body;
  bool raw = false;
  // JSON text is parsed where the command runs, never on the caller's
  // thread; an empty body has no keys.
  quorvane_base::Result<Payload> decode(std::string_view command) const;
};

// Where work runs; each takes a job and returns at once.
struct Executors {
  std::function<void(std::function<void()>)> delivery;  // one thread, in order
  std::function<void(std::function<void()>)> runtime;
  std::function<void(std::function<void()>)> blocking;
};

class Dispatcher {
 public:
  Dispatcher(std::vector<CommandSpec> table, Executors executors, App* app);

  // Hands the call to its command and returns at once. False when no
  // command has exactly this name: the call is then untouched and the
  // caller answers "Command {} not found".
  bool dispatch(std::string name, IncomingPayload payload, std::string window, std::uint64_t page,
                Reply reply);

  const CommandSpec* find(std::string_view name) const;

 private:
  void run(const CommandSpec& spec, IncomingPayload payload, std::string window, std::uint64_t page,
           Reply reply);

  // Names to rows of the table: every call looks its command up, and a walk
  // of the table would pass over a hundred rows for the later commands.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  std::vector<CommandSpec> table_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> rows_;
  Executors executors_;
  App* app_;
};

// The error text of a call to an unknown name.
std::string not_found_text(std::string_view name);

// The thread that runs synchronous commands: one job at a time, in the
// order given, never on the GTK thread. Jobs still queued when it is
// destroyed are dropped (their replies answer that the call ended). Named
// "delivery" unless given another name (at most 15 characters).
class DeliveryThread {
 public:
  explicit DeliveryThread(const char* name = "delivery");
  ~DeliveryThread();
  DeliveryThread(const DeliveryThread&) = delete;
  DeliveryThread& operator=(const DeliveryThread&) = delete;

  void post(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane_lib
