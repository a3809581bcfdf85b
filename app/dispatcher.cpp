/*
 * Takes a page's call by name, finds its row and queues it on the executor the row asks for. There
 * `run` decodes the payload, reads the arguments in order and calls the body with a Reply, which
 * delivers one answer at most and supplies a failure if none was given. Queued jobs point at the
 * dispatcher and its table, so it must outlive them. DeliveryThread runs posted jobs singly, in
 * order, and drops those still waiting when it is destroyed.
 */
#include "app/dispatcher.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/answer_json.hpp"
#include "app/app_handle.hpp"
#include "app/channels.hpp"
#include "base/json.hpp"

namespace quorvane_lib {

Answer answer(const nlohmann::json& value) { return json::compact(value); }
Answer answer(const nlohmann::ordered_json& value) { return json::compact(value); }

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", json::valid_utf8(name));
}

ChannelSender Call::channel(std::string_view key) const {
  return app->pages.sender(window, page, args.channel(key));
}

// ---------------------------------------------------------------- Reply

struct Reply::State {
  std::string command;
  std::function<void(Answer)> deliver;
  std::atomic<bool> answered{false};

  ~State() {
    // Runs when the last copy of a Reply goes, so a body that loses its Reply still leaves the
    // page with an answer.
    if (!answered.load()) deliver(quorvane_base::fail(fmt::format("{} ended without an answer.", command)));
  }
};

Reply::Reply(std::string command, std::function<void(Answer)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

void Reply::operator()(Answer answer) const {
  // The exchange tests and sets in one step, so of two threads answering at once only one
  // delivers.
  if (state_->answered.exchange(true)) return;
  state_->deliver(std::move(answer));
}

Body plain(std::function<Answer(Call&)> body) {
  return [body = std::move(body)](Call& call, Reply reply) { reply(body(call)); };
}

Body not_built() {
  return [](Call& call, Reply reply) {
    reply(quorvane_base::fail(fmt::format("{} is not available in this build yet.", call.command)));
  };
}

// ---------------------------------------------------------------- payload

quorvane_base::Result<Payload> IncomingPayload::decode(std::string_view command) const {
  // Checked before the empty case: an empty raw body is still bytes, while an empty JSON body
  // means null.
  if (raw) return Payload::bytes(body);
  if (body.empty()) return Payload::of(nullptr);
  // The lenient reader: a repeated key keeps its last value, as a page's
  // JSON.stringify never writes one; nesting stays bounded.
  auto value = quorvane_base::parse_json(body);
  if (!value.ok()) {
    return quorvane_base::fail(
        fmt::format("the arguments of {} are not JSON: {}", json::valid_utf8(command), value.message()));
  }
  return Payload::of(std::move(*value));
}

// ---------------------------------------------------------------- Dispatcher

Dispatcher::Dispatcher(std::vector<CommandSpec> table, Executors executors, App* app)
    : table_(std::move(table)), executors_(std::move(executors)), app_(app) {
  rows_.reserve(table_.size());
  // A name given twice keeps its first row.
  for (std::size_t row = 0; row < table_.size(); ++row) rows_.try_emplace(table_[row].name, row);
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  const auto found = rows_.find(name);
  return found == rows_.end() ? nullptr : &table_[found->second];
}

bool Dispatcher::dispatch(std::string name, IncomingPayload payload, std::string window,
                          std::uint64_t page, Reply reply) {
  const CommandSpec* spec = find(name);
  if (!spec) return false;
  auto job = [this, spec, payload = std::move(payload), window = std::move(window), page,
              reply = std::move(reply)]() mutable {
    run(*spec, std::move(payload), std::move(window), page, std::move(reply));
  };
  switch (spec->runs) {
    case Runs::sync:
      executors_.delivery(std::move(job));
      break;
    case Runs::async:
      executors_.runtime(std::move(job));
      break;
    case Runs::pool:
      executors_.blocking(std::move(job));
      break;
  }
  return true;
}

void Dispatcher::run(const CommandSpec& spec, IncomingPayload incoming, std::string window,
                     std::uint64_t page, Reply reply) {
  auto payload = incoming.decode(spec.name);
  if (!payload.ok()) {
    reply(payload.error());
    return;
  }
  Call call;
  call.command = spec.name;
  call.window = std::move(window);
  call.page = page;
  call.app = app_;
  // The first argument that fails decides the answer; the body does not run.
  for (const auto& param : spec.params) {
    switch (param.inject) {
      case Inject::window:
        // Only rows that list `window()` are refused; others run with an empty label.
        if (call.window.empty()) {
          reply(quorvane_base::fail("current webview is not a WebviewWindow"));
          return;
        }
        continue;
      case Inject::app:
      case Inject::state:
        // Start-up makes every shared state before the dispatcher exists.
        continue;
      case Inject::none:
        break;
    }
    auto read = read_argument(spec.name, param.key, param.kind, *payload);
    if (auto* error = std::get_if<ArgError>(&read)) {
      reply(quorvane_base::fail(argument_error_text(spec.name, param.key, *error)));
      return;
    }
    call.args.set(param.key, std::get<ArgValue>(std::move(read)));
  }
  try {
    // The body gets a copy of `reply`. If it answers and then throws, the answer sent below is
    // ignored.
    spec.body(call, reply);
  } catch (const std::exception& error) {
    // A body reports failures as answers; an exception is a fault of ours,
    // answered rather than left to end the program.
    reply(quorvane_base::fail(fmt::format("{} failed: {}", spec.name, error.what())));
  }
}

// ---------------------------------------------------------------- DeliveryThread

struct DeliveryThread::Impl {
  std::mutex mutex;  // guards jobs and stopping
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread thread;

  void loop(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        // The condition is tested again on each wake-up, so a wake-up with nothing to do goes back
        // to waiting.
        changed.wait(lock, [&] { return stopping || !jobs.empty(); });
        // Tested before a job is taken, so stopping does not wait for the queue to empty, only for
        // the job now running.
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job answers its own failures; nothing may end this thread.
      }
    }
  }
};

DeliveryThread::DeliveryThread(const char* name) : impl_(std::make_unique<Impl>()) {
  // The thread reads `name` after the constructor may have returned, so it must point to lasting
  // text such as a literal.
  impl_->thread = std::thread([impl = impl_.get(), name] { impl->loop(name); });
}

DeliveryThread::~DeliveryThread() {
  // Declared outside the locked block so the jobs are destroyed after the lock is released. A
  // reply that called `post` while the lock was held would wait on it for ever.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    dropped.swap(impl_->jobs);
  }
  impl_->changed.notify_all();
  impl_->thread.join();
  // The dropped jobs' replies answer as they go, outside the lock.
}

void DeliveryThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    // The refused job is a parameter, destroyed after the lock is released; a Reply it holds then
    // answers with a failure.
    if (impl_->stopping) return;
    impl_->jobs.push_back(std::move(job));
  }
  impl_->changed.notify_one();
}

}  // namespace quorvane_lib
