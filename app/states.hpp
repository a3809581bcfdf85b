#pragma once
// The shared states: one instance each for the whole program, made at
// start-up in a fixed order and handed to commands and hooks. Each
// subsystem fills in what its state holds; until then a state is empty.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/async_lock.hpp"
#include "app/channels.hpp"
#include "app/updates.hpp"
#include "base/result.hpp"
#include "lean/install_run.hpp"
#include "lean/server.hpp"

namespace quorvane_lean::setup {
struct Place;
}
namespace quorvane_lean::search {
class Index;
}
namespace quorvane_refs {
class Client;
struct ClientOptions;
}

namespace quorvane_lib {

// Running Lean servers by project root folder: one per project, started on
// first use and again when the old one has stopped; no limit, no eviction.
// The operations are in app/lean_servers.cpp.
struct LeanServers {
  // One project's server, and the lock held while it starts (up to the
  // initialisation's wait): only calls for the same project wait on it.
  struct Slot {
    std::mutex mutex;  // guards server
    std::shared_ptr<quorvane_lean::server::Server> server;
  };

  std::mutex mutex;  // guards slots; never held while a server starts or stops
  std::map<std::filesystem::path, std::shared_ptr<Slot>> slots;
  // How servers are started and waited for (tests shorten the waits).
  quorvane_lean::server::ServerOptions options;

  // The running server of the place's workspace, started with the place's
  // `lake` when there is none or it has stopped; or the start's error text.
  quorvane_base::Result<std::shared_ptr<quorvane_lean::server::Server>> get(
      const quorvane_lean::setup::Place& place);
  // Forgets every server; each stops once no running command holds it.
  void clear();
};

// Loaded declaration indexes by the place's workspace (paths compare
// component by component); app/lean_index.cpp loads and forgets them.
struct LeanIndexes {
  std::mutex mutex;  // guards indexes; never held while loading or building
  std::map<std::filesystem::path, std::shared_ptr<const quorvane_lean::search::Index>> indexes;
};

namespace zoom {
struct Zoom {
  std::mutex mutex;  // guards factor
  double factor = 1.25;
};
}  // namespace zoom

namespace agent {

// The running assistant: its engines, local server and scratch folder.
class Runtime {
 public:
  virtual ~Runtime() = default;
  // Stops every engine and the local server, waiting at most `bound`.
  virtual void shutdown(std::chrono::milliseconds bound) = 0;
  // A document window has gone: its pending tool calls and permission
  // requests fail, the window is forgotten and its engine stopped. Called
  // with the state's lock held.
  virtual void window_destroyed(const std::string& label) { (void)label; }
  virtual std::filesystem::path scratch_folder() const = 0;
};

struct AgentState {
  AsyncLock lock;  // one permit: guards runtime and the waits below
  std::unique_ptr<Runtime> runtime;
  // How long an engine may take over "initialize" and over "session/new"
  // while the permit is held, and how long a tool call waits for its
  // window; tests shorten them.
  std::chrono::milliseconds start_wait{60'000};
  std::chrono::milliseconds tool_wait{880'000};
};

}  // namespace agent

namespace plugins {
struct Views {
  std::mutex mutex;  // guards pages and counter
  std::map<std::uint64_t, std::string> pages;
  std::uint64_t counter = 0;
};
}  // namespace plugins

namespace refs {
struct Refs {
  std::mutex mutex;  // guards kept and options
  // The last catalogue client built and the project folder it was built for
  // (the empty path when it was asked for without a project).
  std::optional<std::pair<std::filesystem::path, std::shared_ptr<quorvane_refs::Client>>> kept;
  // How new clients are made (catalogue addresses, pacing); null: the defaults.
  std::shared_ptr<const quorvane_refs::ClientOptions> options;
};
}  // namespace refs

namespace lean_setup {

// The Lean set-up: at most one runs at a time, on its own thread.
struct LeanSetup {
  std::mutex mutex;  // guards last, running and channel together
  std::optional<nlohmann::json> last;  // the last event emitted, for a dialog opened later
  // Present exactly while a set-up thread runs: the cancel flag it watches.
  std::shared_ptr<quorvane_lean::install::Cancel> running;
  std::optional<ChannelSender> channel;  // where events go: the latest start's or watch's
  // Downloads and unpacks the toolchain; none in a build without the
  // download module, and then only a placed toolchain can be used.
  std::shared_ptr<quorvane_lean::install::ToolchainFetcher> fetcher;
  quorvane_lean::install::RunTimes times;  // the Lake children's waits (tests shorten them)
};

}  // namespace lean_setup

namespace downloads {
// One optional part's download (app/downloads.hpp).
struct Entry {
  std::optional<std::string> message;  // how the last download ended; none after success and while one runs
  std::uint64_t done = 0;              // bytes fetched by the current or last download
  std::shared_ptr<quorvane_lean::install::Cancel> cancel;  // present while one runs
  bool running = false;
};
// Where the runtime comes from and how long its waits are; tests point these
// at a loopback host and a scratch folder.
struct Sources {
  std::string runtime_base;                     // empty: downloads::RUNTIME_BASE
  std::map<std::string, std::string> digests;   // file name to the SHA-256 that replaces the pinned one
  std::optional<std::filesystem::path> folder;  // replaces downloads::runtime_dir()
  std::chrono::milliseconds pause{3000};
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds read_timeout{60'000};
};
struct Downloads {
  std::mutex mutex;  // guards entries and sources
  std::map<std::string, Entry> entries;
  Sources sources;

  Entry get(const std::string& part);
  void progress(const std::string& part, std::uint64_t bytes);
  void finish(const std::string& part, std::optional<std::string> message);
};
}  // namespace downloads

// Every shared state, made once, in start-up order.
struct States {
  explicit States(bool update_switch) : updates{update_switch} {}
  updates::Updates updates;
  LeanServers lean_servers;
  LeanIndexes lean_indexes;
  zoom::Zoom zoom;
  agent::AgentState agent;
  plugins::Views views;
  refs::Refs refs;
  lean_setup::LeanSetup lean_setup;
  downloads::Downloads downloads;
};

}  // namespace quorvane_lib
