#pragma once
// The model the assistant and one-shot completions talk to, exactly as the
// page sends it, and the three values derived from it: the output-token
// ceiling, the engine's turn limit and the chat address.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_agent {

struct UpstreamCfg {
  std::string provider;  // "openai", "ollama" or "anthropic", case-sensitive
  std::string endpoint;  // the service's base address as the user typed it
  std::string model;
  std::optional<std::uint32_t> context_limit;
  std::optional<std::string> effort;
  std::optional<std::string> effort_field;  // "reasoning": a nested object
  std::optional<std::uint64_t> max_output;
  std::optional<std::uint32_t> max_rounds;

  // Reads a command argument: an object keyed provider, endpoint, model,
  // contextLimit, effort, effortField, maxOutput, maxRounds (other keys are
  // ignored; null is absence), or an array of the same values in that order
  // (at least the first three, at most eight). The error says what is wrong.
  static quorvane_base::Result<UpstreamCfg> from_json(const nlohmann::json& value);

  // maxOutput clamped into [1024, 262144]; 16384 when absent.
  static std::uint64_t output_ceiling(const UpstreamCfg& cfg);
  // maxRounds clamped into [1, 200]; 60 when absent.
  static std::uint32_t rounds(const UpstreamCfg& cfg);
};

// The configuration with the API key stored for it (empty counts as none
// wherever a key is required).
struct Upstream {
  UpstreamCfg cfg;
  std::optional<std::string> key;

  static quorvane_base::Result<std::string> chat_url(const Upstream& upstream);
};

// The address chat requests are posted to, or "Not a web address: {}" /
// "Unknown provider: {}".
quorvane_base::Result<std::string> chat_url(const UpstreamCfg& cfg);

}  // namespace quorvane_agent
