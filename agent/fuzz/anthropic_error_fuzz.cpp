// The error translation on any bytes: it may not crash, and answers JSON
// text of {"error":{"message","type"}} with two strings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/anthropic_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      quorvane_agent::anthropic::error_to_openai(std::string_view(reinterpret_cast<const char*>(data), size));
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 1 || !parsed.contains("error")) std::abort();
  const nlohmann::json& error = parsed.at("error");
  if (!error.is_object() || error.size() != 2 || !error.contains("message") || !error.at("message").is_string() ||
      !error.contains("type") || !error.at("type").is_string()) {
    std::abort();
  }
  return 0;
}
