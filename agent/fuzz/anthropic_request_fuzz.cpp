// The request translation on any JSON: it may not crash, and answers an
// object of the Messages API's keys only, with a "messages" array, that
// writes out as JSON.
//
// Input: one byte choosing the model and effort, then the request's text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "agent/anthropic_json.hpp"
#include "agent/anthropic_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane_agent::anthropic;
  if (size == 0) return 0;
  const nlohmann::json request = parse_bounded(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (request.is_discarded()) return 0;
  static const std::array<const char*, 4> models = {"claude-opus-4-6", "claude-opus-4-5-20251101", "claude-3-5-haiku-latest",
                                                    "gpt-4o"};
  static const std::array<const char*, 4> efforts = {"", "low", "high", "max"};
  static const std::set<std::string> known = {"model", "max_tokens", "system", "messages", "tools", "tool_choice",
                                              "thinking", "output_config", "cache_control", "stream"};
  Replay replay;
  replay.put({nlohmann::json{{"type", "thinking"}, {"thinking", "t"}, {"signature", "s"}},
              nlohmann::json{{"type", "tool_use"}, {"id", "a"}, {"name", "n"}, {"input", nlohmann::json::object()}}});
  replay.put({nlohmann::json{{"type", "text"}, {"text", "x"}}});
  const nlohmann::json out = to_messages_request(request, models[data[0] % 4], std::string(efforts[(data[0] / 4) % 4]),
                                                 (data[0] / 16) * 1000u, replay);
  if (!out.is_object() || !out["messages"].is_array()) std::abort();
  for (const auto& [key, value] : out.items()) {
    if (!known.contains(key)) std::abort();
  }
  (void)uses_binding(out);
  (void)out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
