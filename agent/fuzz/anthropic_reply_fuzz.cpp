// The reply translation on any JSON: it may not crash, and answers a
// completion of exactly its five members with a string content, that writes
// out as JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent/anthropic_json.hpp"
#include "agent/anthropic_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane_agent::anthropic;
  const nlohmann::json reply = parse_bounded(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply.is_discarded()) return 0;
  const Completion out = message_to_completion(reply, "claude-fuzz");
  const nlohmann::json& completion = out.completion;
  if (completion.size() != 5 || !completion["choices"][0]["message"]["content"].is_string()) std::abort();
  if (completion["usage"].size() != 7) std::abort();
  (void)completion.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
