#pragma once
// Starting the fake engine the way the program starts the real one: as a
// generated wrapper (the engine's environment is cleared, so the scenario
// travels as an argument), with the engine's own home, environment and
// working folder.

#include <sys/types.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "agent/acp.hpp"
#include "agent/home.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "temp_dir.hpp"

namespace quorvane_agent::testing {

// A /bin/sh wrapper that runs the fake engine with a scenario.
inline std::filesystem::path write_wrapper(const std::filesystem::path& folder, const std::string& scenario) {
  const auto path = folder / ("goose-" + scenario);
  std::ofstream(path) << "#!/bin/sh\nexec '" << QUORVANE_FAKE_ENGINE << "' --scenario " << scenario << " \"$@\"\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The request's result, waited for at most `timeout` ("no answer" after that).
inline quorvane_base::Result<nlohmann::json> ask(acp::Client& client, std::string method, nlohmann::json params,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto reply = std::make_shared<std::promise<quorvane_base::Result<nlohmann::json>>>();
  auto future = reply->get_future();
  client.request(std::move(method), std::move(params),
                 [reply](quorvane_base::Result<nlohmann::json> result) { reply->set_value(std::move(result)); });
  if (future.wait_for(timeout) != std::future_status::ready) return quorvane_base::fail("no answer");
  return future.get();
}

inline nlohmann::json prompt_params(const std::string& session, const std::string& text) {
  return {{"sessionId", session}, {"prompt", {{{"type", "text"}, {"text", text}}}}};
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

inline bool wait_gone(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One running fake engine for the window "main", with its session made.
struct RunningEngine {
  TempDir dir;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<acp::Client> client;
  nlohmann::json initialized;  // the result of "initialize"
  std::string session;
  pid_t pid = -1;
  std::string token = "0123456789abcdef0123456789abcdef";
  std::filesystem::path home;

  // Starts the engine and sends "initialize"; with `open_session`, also
  // "session/new", recorded as the window's session.
  std::string start(const std::string& scenario = "normal", bool open_session = true,
                    acp::ProcessLimits limits = {}) {
    events->attach("main");
    const std::filesystem::path program = write_wrapper(dir.path(), scenario);
    home = dir / "main-1";
    auto spawned = acp::Client::spawn(events, program, home::env(home, token, 64000), home::work_dir(), limits);
    if (!spawned) return spawned.message();
    client = std::move(*spawned);
    auto init = ask(*client, "initialize", {{"protocolVersion", 1}});
    if (!init) return init.message();
    initialized = *init;
    pid = initialized["fake"]["pid"].get<pid_t>();
    if (!open_session) return {};
    auto made = ask(*client, "session/new", session_new_params(5123, "main", token));
    if (!made) return made.message();
    session = (*made)["sessionId"].get<std::string>();
    client->add_session(session, "main");
    return {};
  }
};

}  // namespace quorvane_agent::testing
