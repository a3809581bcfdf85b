#pragma once
// The fake engine's real turn: the model reached through the provider its
// home names, the tools through the session's MCP server.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvane_fakes {

struct TurnIo {
  std::function<void(const std::string&)> chunk;       // one content piece to the client
  std::function<bool(const std::string&)> permission;  // asks; true when allowed
  std::function<bool()> cancelled;
  // Calls a round's allowed tools at the same time, each on its own
  // connection, instead of one after the other.
  bool parallel_tools = false;
};

// Runs the turn for the user's text; answers the prompt's result.
nlohmann::json take_turn(const std::string& text, const nlohmann::json& mcp_server, const TurnIo& io);

}  // namespace quorvane_fakes
