/*
 * Starts the local server with its routes and looks after at most one engine per window. start()
 * builds everything in order; ensure_engine() then gives a window a living engine and
 * open_session() a session in it, while stop_window(), forget() and take_engines() take engines
 * out of the map again. These operations share engines_, which has no lock here, so callers must
 * serialise them. Requests to an engine race a timer in request_within, and blocking work goes
 * through off_thread to the pool and back to the caller's executor.
 */
#include "agent/runtime.hpp"

#include <fmt/format.h>

#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "agent/acp_awaitable.hpp"
#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "base/http_client.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_agent {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using quorvane_base::awaitable;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

// Applies when the upstream sets no context_limit. ensure_engine compares the resolved number, so
// going from no limit to an explicit 64000 keeps the engine, while 128000 replaces it.
constexpr std::uint32_t kDefaultContextLimit = 64'000;
constexpr std::string_view kDidNotStart = "The assistant engine did not start.";

void remove_home(const fs::path& home) {
  // The error_code overload keeps a filesystem failure from throwing out of a stop or a failed
  // start; what cannot be deleted stays behind.
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// The request's result, or "The assistant engine did not answer {method} in
// time." when `within` passes first. Not a coroutine itself: GCC 12 destroys
// the temporaries of a co_await expression twice, so every coroutine here
// awaits named operations.
awaitable<Result<json>> request_within(acp::Client& client, std::string method, json params,
                                       std::chrono::milliseconds within) {
  using Answer = Result<json>;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Answer)>(
      [&client, within](auto handler, std::string method, json params) {
        using Handler = decltype(handler);
        // The reply and the timer race; the first to take the handler answers.
        struct Race {
          std::mutex mutex;  // guards handler
          std::unique_ptr<Handler> handler;
          asio::steady_timer timer;
          Race(Handler h, asio::any_io_executor ex) : handler(std::make_unique<Handler>(std::move(h))), timer(ex) {}
        };
        // Read before the handler is moved into the race, since a moved-from handler can no longer
        // be relied on to name the caller's executor.
        auto executor = asio::get_associated_executor(handler);
        auto race = std::make_shared<Race>(std::move(handler), executor);
        auto finish = [race](Answer answer) {
          std::unique_ptr<Handler> taken;
          {
            // Taking the pointer leaves null behind, so whichever of reply and timer comes second
            // finds no handler and returns. Without this the coroutine could be resumed twice.
            std::lock_guard lock(race->mutex);
            taken = std::move(race->handler);
          }
          if (!taken) return;
          auto to = asio::get_associated_executor(*taken);
          asio::post(to, [race, taken = std::move(taken), answer = std::move(answer)]() mutable {
            // Completes a still pending wait with an error, which its callback ignores. That also
            // lets go of the race, which the callback holds through `finish` and which would
            // otherwise live until the timer expired.
            race->timer.cancel();
            (*taken)(std::move(answer));
          });
        };
        race->timer.expires_after(within);
        race->timer.async_wait([finish, method](const boost::system::error_code& error) {
          // open_session tells a timeout from other failures by the opening words of this message,
          // so the two texts must change together.
          if (!error) finish(fail(fmt::format("The assistant engine did not answer {} in time.", method)));
        });
        client.request(std::move(method), std::move(params), finish);
      },
      asio::use_awaitable, std::move(method), std::move(params));
}

// Runs `work` on the blocking pool and resumes the caller on its own executor
// with the result. (Not base's on_blocking: GCC 12 frees the captures of a
// coroutine lambda twice.)
template <class F>
awaitable<std::invoke_result_t<F&>> off_thread(quorvane_base::Runtime& pool, F work) {
  using T = std::invoke_result_t<F&>;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
      [&pool](auto handler, std::shared_ptr<F> work) {
        // The coroutine's handler can be moved but not copied; behind a shared pointer it can sit
        // in a job that must be copyable, and it stays alive until the result has been posted
        // back.
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        pool.post_blocking([waiting, work] {
          T result = (*work)();
          auto executor = asio::get_associated_executor(*waiting);
          asio::post(executor, [waiting, result = std::move(result)]() mutable { (*waiting)(std::move(result)); });
        });
      },
      asio::use_awaitable, std::make_shared<F>(std::move(work)));
}

}  // namespace

json initialize_params() {
  return json{{"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}},
              {"clientInfo", {{"name", "quorvane"}, {"version", "0.1.0"}}},
              {"protocolVersion", 1}};
}

// The process is stopped before its home is deleted, so it is not left running on vanished files.
// The client may be null, and dropping it last means a later call no longer reaches it.
void Engine::stop() {
  if (client) client->stop();
  remove_home(home);
  client.reset();
}

Runtime::Runtime(quorvane_base::Runtime& tasks, RuntimeOptions options, home::Scratch scratch)
    : tasks_(tasks), options_(std::move(options)), scratch_(std::move(scratch)) {}

// The server goes first, then the runtime it ran on is stopped, all while shared_ still exists.
// The null checks matter because start() may fail after constructing the object but before filling
// these members. Engines are not stopped here: the exit takes them with take_engines() and hands
// them to shutdown().
Runtime::~Runtime() {
  if (server_) server_->stop();
  server_.reset();
  if (serving_) (void)serving_->stop(std::chrono::seconds(2));
}

Result<std::unique_ptr<Runtime>> Runtime::start(std::shared_ptr<Events> events, const fs::path& agent_folder,
                                                quorvane_base::Runtime& tasks, RuntimeOptions options) {
  std::error_code error;
  fs::create_directories(agent_folder, error);
  if (error) return fail(error.message());
  auto scratch = home::Scratch::create(options.scratch_parent.empty() ? home::scratch_parent() : options.scratch_parent);
  if (!scratch) return fail(fmt::format("Could not make the assistant's scratch folder: {}", scratch.message()));

  // The constructor is private, so make_unique cannot call it. `options` is copied, not moved,
  // because the timeouts and tool wait are read from it below. From here on, an early return
  // destroys the half-built runtime through its destructor.
  std::unique_ptr<Runtime> runtime(new Runtime(tasks, options, std::move(*scratch)));
  runtime->serving_ = std::make_unique<quorvane_base::Runtime>();
  // One thread for the server and provider exchanges; the blocking pool holds
  // the tool calls that wait for their windows.
  if (auto started = runtime->serving_->start(1, 16); !started) return fail(started.message());

  quorvane_base::http::ClientOptions http;
  http.connect_timeout = options.connect_timeout;
  http.read_timeout = options.read_timeout;
  auto client = quorvane_base::http::Client::create(http);
  if (!client) return fail(client.message());
  runtime->events_ = events;
  runtime->shared_ = std::make_shared<Shared>(events, agent_folder / "usage.jsonl",
                                              std::make_shared<HttpUpstream>(std::move(*client), *runtime->serving_));

  // The routes hold the window state weakly, so a handler kept by the server does not prolong its
  // life. Once it is gone, authorize answers false and the chat, models and tool handlers answer
  // 503.
  std::weak_ptr<Shared> weak = runtime->shared_;
  auto serving = runtime->serving_.get();
  mcp::Options tool_options{options.tool_wait,
                            [serving](std::function<void()> job) { serving->post_blocking(std::move(job)); }};
  // A lone tool call's deadline is a timer on the server's one thread; it is
  // cancelled there too, since a timer is not for two threads at once.
  tool_options.after = [serving](std::chrono::milliseconds delay, std::function<void()> job) {
    auto executor = quorvane_base::runtime_executor(*serving);
    auto timer = std::make_shared<asio::steady_timer>(executor, delay);
    // The pending wait owns the timer, which keeps it alive until it fires or is cancelled. The
    // returned canceller holds it only weakly, so calling it late does nothing. The cancel is
    // merely posted: a timer that expires before the post runs still runs `job`.
    timer->async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
      if (!error) job();
    });
    return std::function<void()>([executor, weak = std::weak_ptr<asio::steady_timer>(timer)] {
      asio::post(executor, [weak] {
        if (auto alive = weak.lock()) alive->cancel();
      });
    });
  };
  const auto gone = Reply{503, "", "", nullptr};
  // The window's token is checked on the request's header, before any body
  // is read: a caller without it costs the server no more than its header.
  const Authorize authorize = [weak](std::string_view label, std::span<const Header> headers) {
    auto shared = weak.lock();
    return shared && shared->authorized_for(label, headers);
  };
  std::vector<Route> routes;
  for (const char* path : {"/w/{label}/v1/chat/completions", "/w/{label}/chat/completions"}) {
    routes.push_back({"POST", path,
                      [weak, gone](ServerRequest in, Respond respond) {
                        auto shared = weak.lock();
                        if (!shared) return respond(gone);
                        chat_route(shared, std::move(in), std::move(respond));
                      },
                      kChatBodyLimit, openai_error(413, "The request is larger than the gateway takes (64 MiB)."),
                      authorize, openai_error(401, "not authorized")});
  }
  for (const char* path : {"/w/{label}/v1/models", "/w/{label}/models"}) {
    Route models{"GET", path, [weak, gone](ServerRequest in, Respond respond) {
                   auto shared = weak.lock();
                   respond(shared ? models_route(*shared, in) : gone);
                 }};
    models.authorize = authorize;
    models.unauthorized = openai_error(401, "not authorized");
    routes.push_back(std::move(models));
  }
  Route tools{"POST", "/mcp/{label}", [weak, gone, tool_options](ServerRequest in, Respond respond) {
                auto shared = weak.lock();
                if (!shared) return respond(gone);
                mcp::handle_post(shared, std::move(in), std::move(respond), tool_options);
              }};
  tools.authorize = authorize;
  routes.push_back(std::move(tools));
  routes.push_back({"GET", "/mcp/{label}", [](ServerRequest, Respond respond) { respond(mcp::refuse_get()); }});
  auto server = LocalServer::start(*runtime->serving_, std::move(routes));
  if (!server) return fail(server.message());
  runtime->server_ = std::move(*server);
  // Taken from the running server; ensure_engine writes it into each engine's home and
  // open_session passes it in the session parameters, so neither can work before this point.
  runtime->port_ = runtime->server_->port();
  return runtime;
}

// The pointer refers into the map and is good only until that window's entry is erased, so do not
// keep it across an operation that replaces or stops the engine.
const Engine* Runtime::engine(const std::string& label) const {
  const auto found = engines_.find(label);
  return found == engines_.end() ? nullptr : &found->second;
}

// A dead engine counts as none, though its record stays in the map. The shared pointer keeps the
// client object usable even if the entry is erased while the caller waits.
std::shared_ptr<acp::Client> Runtime::client(const std::string& label) const {
  const Engine* entry = engine(label);
  if (!entry || !entry->client || !entry->client->is_alive()) return nullptr;
  return entry->client;
}

awaitable<void> Runtime::stop_engine(std::optional<Engine> engine) {
  if (!engine) co_return;
  auto stopping = off_thread(tasks_, [engine = std::move(*engine)]() mutable {
    engine.stop();
    // off_thread stores what the work returns in a variable, so the work cannot return void; the 0
    // is thrown away.
    return 0;
  });
  co_await std::move(stopping);
}

awaitable<Result<void>> Runtime::ensure_engine(std::string label, UpstreamCfg upstream,
                                               std::optional<std::string> key, fs::path program) {
  auto url = chat_url(upstream);
  if (!url) co_return fail(url.message());
  if (auto host = needs_key(*url, key)) co_return fail(coded("no-key", *host, no_key_english(*host)));
  const std::uint32_t context_limit = upstream.context_limit.value_or(kDefaultContextLimit);
  shared_->set_upstream(label, Upstream{upstream, key});
  const std::uint32_t rounds = UpstreamCfg::rounds(upstream);

  if (auto found = engines_.find(label); found != engines_.end()) {
    Engine& kept = found->second;
    // Only a dead client, another model or another context limit forces a new engine; a changed
    // round limit just rewrites the config file. A new address or key needs neither, because the
    // engine's files and environment do not carry them: they were recorded in shared_ above.
    if (kept.client && kept.client->is_alive() && kept.model == upstream.model && kept.context_limit == context_limit) {
      if (kept.rounds == rounds) co_return Result<void>{};
      const fs::path home = kept.home;
      auto writing =
          off_thread(tasks_, [home, model = upstream.model, rounds] { return home::write_config(home, model, rounds); });
      auto written = co_await std::move(writing);
      if (!written) co_return fail(written.message());
      // The entry may have gone while the file was written only if the
      // caller broke the one-lock rule; look again.
      if (auto again = engines_.find(label); again != engines_.end()) again->second.rounds = rounds;
      co_return Result<void>{};
    }
    // Moved out and erased before the first suspension, so no lookup finds an engine that is being
    // stopped. The stop is awaited before the new start because it deletes the old home, and the
    // new home is derived from the same label.
    std::optional<Engine> old(std::move(found->second));
    engines_.erase(found);
    auto stopping = stop_engine(std::move(old));
    co_await std::move(stopping);
  }

  const std::string token = shared_->token_for(label);
  const fs::path home = scratch_.engine_home(label);
  using Spawned = Result<std::shared_ptr<acp::Client>>;
  // Runs on a pool thread, so it captures copies and touches no member of the runtime. Until an
  // Engine exists nobody else would clean up, hence each failing step removes the home itself.
  auto start_engine = [home = home, port = port_, label = label, model = upstream.model, context_limit, rounds,
                       events = events_, program = program, token = token, limits = options_.limits]() -> Spawned {
    if (auto written = home::write(home, port, label, model, context_limit, rounds); !written) {
      remove_home(home);
      return fail(written.message());
    }
    auto client = acp::Client::spawn(events, program, home::env(home, token, context_limit), home::work_dir(), limits);
    if (!client) remove_home(home);
    return client;
  };
  auto starting = off_thread(tasks_, std::move(start_engine));
  Spawned spawned = co_await std::move(starting);
  if (!spawned) co_return fail(spawned.message());
  // Kept local until "initialize" has been answered, so client() never hands out an engine that
  // failed to start. The local also keeps the client alive for request_within, which holds only a
  // reference to it.
  Engine engine{upstream.model, context_limit, home, *spawned, rounds};

  auto initializing = request_within(*engine.client, "initialize", initialize_params(), options_.start_wait);
  auto initialized = co_await std::move(initializing);
  if (!initialized) {
    // Read now, because stopping moves the engine away and drops its client.
    const std::string tail = engine.client->stderr_tail();
    auto stopping = stop_engine(std::move(engine));
    co_await std::move(stopping);
    co_return fail(fmt::format("The assistant engine did not start: {}\n{}", initialized.message(), tail));
  }
  engines_.insert_or_assign(label, std::move(engine));
  co_return Result<void>{};
}

awaitable<Result<std::pair<std::string, bool>>> Runtime::open_session(std::string label) {
  auto engine_client = client(label);
  if (!engine_client) co_return fail(std::string(kDidNotStart));
  if (auto session = session_of(*engine_client, label)) co_return std::pair{*session, false};
  const std::string token = shared_->token_for(label);
  auto asking = request_within(*engine_client, "session/new", session_new_params(port_, label, token),
                               options_.start_wait);
  auto made = co_await std::move(asking);
  if (!made) {
    // An engine that hangs in "session/new" would hold every window's
    // commands: it is stopped, and the next start begins afresh.
    if (made.message().starts_with("The assistant engine did not answer")) {
      const std::string tail = engine_client->stderr_tail();
      auto found = engines_.find(label);
      // The map may have changed while the request was pending; only an entry that still holds the
      // client that hung is stopped, not a successor.
      if (found != engines_.end() && found->second.client == engine_client) {
        std::optional<Engine> hung(std::move(found->second));
        engines_.erase(found);
        auto stopping = stop_engine(std::move(hung));
        co_await std::move(stopping);
      }
      co_return fail(fmt::format("The assistant engine did not start: {}\n{}", made.message(), tail));
    }
    // Any other failure leaves the engine in place, so the caller can ask again without a new
    // start.
    co_return fail(made.message());
  }
  const auto id = made->is_object() ? made->find("sessionId") : made->end();
  if (!made->is_object() || id == made->end() || !id->is_string()) co_return fail("no session id");
  engine_client->add_session(id->get<std::string>(), label);
  co_return std::pair{id->get<std::string>(), true};
}

awaitable<void> Runtime::stop_window(std::string label) {
  {
    // The block ends the lock before the coroutine suspends: a mutex held across co_await would
    // block its other users for the whole stop and might be unlocked on another thread.
    std::lock_guard lock(shared_->replays().mutex);
    shared_->replays().by_label.erase(label);
  }
  auto found = engines_.find(label);
  if (found == engines_.end()) co_return;
  std::optional<Engine> engine(std::move(found->second));
  engines_.erase(found);
  auto stopping = stop_engine(std::move(engine));
  co_await std::move(stopping);
}

awaitable<void> Runtime::forget(std::string label) {
  shared_->forget(label);
  auto found = engines_.find(label);
  if (found == engines_.end()) co_return;
  std::optional<Engine> engine(std::move(found->second));
  engines_.erase(found);
  auto stopping = stop_engine(std::move(engine));
  co_await std::move(stopping);
}

// Leaves the map empty, so client() finds nothing for any window afterwards. The engines now
// belong to the caller, and shutdown(), being static, can stop them without touching this object.
std::vector<Engine> Runtime::take_engines() {
  std::vector<Engine> taken;
  for (auto& [label, engine] : engines_) taken.push_back(std::move(engine));
  engines_.clear();
  return taken;
}

void Runtime::shutdown(std::vector<Engine> engines) {
  for (auto& engine : engines) engine.stop();
}

}  // namespace quorvane_agent
