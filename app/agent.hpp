#pragma once
// The assistant commands of a document window: starting its engine and
// session, prompts and cancels, the page's answers to tool calls and
// permission questions, approvals and usage, letting go of the panel; and
// the events object through which the assistant reaches windows.
//
// Every command that needs the running assistant waits for the one permit of
// `agent::AgentState` as a task: no thread is held while it waits for the
// permit or for an engine.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/engine_lookup.hpp"
#include "agent/events.hpp"
#include "app/channels.hpp"
#include "app/dispatcher.hpp"

namespace quorvane_lib {
struct App;
}

namespace quorvane_lib::agent {

// Messages {"event", "payload"} to the channel each window's page gave to
// agent_start.
class AppEvents : public quorvane_agent::Events {
 public:
  explicit AppEvents(App& app) : app_(app) {}
  // The window's channel from now on; an earlier one is dropped.
  void attach(const std::string& label, ChannelSender channel);
  bool to_window(const std::string& label, const std::string& event, nlohmann::json payload) override;
  // Whether the window has a page.
  bool has_window(const std::string& label) override;
  void detach(const std::string& label) override;

 private:
  App& app_;
  std::mutex mutex_;  // guards channels_
  std::map<std::string, ChannelSender> channels_;
};

// Where the engine program is looked for: this executable's folder and the
// app's environment.
quorvane_agent::EngineSearch engine_search();

// Command bodies (each starts a task and returns).
void agent_start(Call& call, Reply reply);
void agent_new_session(Call& call, Reply reply);
void agent_reset(Call& call, Reply reply);
void agent_prompt(Call& call, Reply reply);
void agent_cancel(Call& call, Reply reply);
void agent_tool_result(Call& call, Reply reply);
void agent_permission_answer(Call& call, Reply reply);
void agent_note_approval(Call& call, Reply reply);
void agent_usage(Call& call, Reply reply);
void agent_detach(Call& call, Reply reply);

}  // namespace quorvane_lib::agent
