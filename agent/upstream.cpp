/*
 * Turns a provider's JSON settings into an `UpstreamCfg` and derives from it the limits and the
 * address for a request. Both JSON shapes are walked by index in the order of `kKeys`, and
 * `read_field` stores each value that is present. Parsing checks types and ranges only; the limits
 * are clamped and the endpoint and provider judged when they are asked for. The parsing and
 * address functions return failures as a `Result` with a message.
 */
#include "agent/upstream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "agent/anthropic.hpp"
#include "agent/text.hpp"

#include "base/json.hpp"

namespace quorvane_agent {

namespace {

using nlohmann::json;
using quorvane_base::fail;
using quorvane_base::Result;

// The keys, in the order of the array form.
constexpr std::array<std::string_view, 8> kKeys = {
    "provider", "endpoint", "model", "contextLimit", "effort", "effortField", "maxOutput", "maxRounds"};
// Required keys are recognized by position, so they must stay at the front of `kKeys`.
constexpr std::size_t kRequired = 3;

// An empty string passes here; an empty endpoint is refused later by `chat_url`.
Result<std::string> read_text(const json& value, std::string_view key) {
  if (!value.is_string()) return fail(fmt::format("{} must be a string", key));
  return value.get<std::string>();
}

// A whole number from 0 to `max`: negative, fractional and too large numbers
// are refused, as are texts.
Result<std::uint64_t> read_unsigned(const json& value, std::string_view key, std::uint64_t max) {
  if (auto number = quorvane_base::json_whole_number(value, max)) return *number;
  return fail(fmt::format("{} must be a whole number from 0 to {}", key, max));
}

// Fills the field at `index` from a present, non-null value.
Result<void> read_field(UpstreamCfg& cfg, std::size_t index, const json& value) {
  // The index must be below the size of `kKeys`, and the switch below must follow the same order.
  // Its default branch stores to `max_rounds`, so an added key needs a case of its own.
  const std::string_view key = kKeys[index];
  auto text_into = [&](std::string& field) -> Result<void> {
    auto read = read_text(value, key);
    if (!read) return read.error();
    field = std::move(*read);
    return {};
  };
  auto optional_text_into = [&](std::optional<std::string>& field) -> Result<void> {
    auto read = read_text(value, key);
    if (!read) return read.error();
    field = std::move(*read);
    return {};
  };
  constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
  switch (index) {
    case 0: return text_into(cfg.provider);
    case 1: return text_into(cfg.endpoint);
    case 2: return text_into(cfg.model);
    case 3: {
      auto read = read_unsigned(value, key, u32);
      if (!read) return read.error();
      // The cast loses nothing, because `read_unsigned` has already refused anything above
      // 4294967295.
      cfg.context_limit = static_cast<std::uint32_t>(*read);
      return {};
    }
    case 4: return optional_text_into(cfg.effort);
    case 5: return optional_text_into(cfg.effort_field);
    case 6: {
      auto read = read_unsigned(value, key, u64);
      if (!read) return read.error();
      cfg.max_output = *read;
      return {};
    }
    default: {
      auto read = read_unsigned(value, key, u32);
      if (!read) return read.error();
      cfg.max_rounds = static_cast<std::uint32_t>(*read);
      return {};
    }
  }
}

}  // namespace

Result<UpstreamCfg> UpstreamCfg::from_json(const json& value) {
  UpstreamCfg cfg;
  if (value.is_object()) {
    // Walking the known keys and not the object's members means that unknown keys are ignored and
    // the first problem in `kKeys` order is the one reported.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto found = value.find(kKeys[i]);
      const bool present = found != value.end() && !found->is_null();
      if (!present) {
        if (i < kRequired) return fail(fmt::format("missing key {}", kKeys[i]));
        continue;
      }
      if (auto read = read_field(cfg, i, *found); !read) return read.error();
    }
    return cfg;
  }
  if (value.is_array()) {
    // Extra array values have no name to ignore them by, so a ninth is refused.
    if (value.size() > kKeys.size()) {
      return fail(fmt::format("expected at most {} values, found {}", kKeys.size(), value.size()));
    }
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      // The size is tested first because indexing a const JSON array past its end is undefined. A
      // short array thus simply leaves its later options unset.
      const bool present = i < value.size() && !value[i].is_null();
      if (!present) {
        // Positions are reported from 1: an array of two texts fails with "missing value 3
        // (model)".
        if (i < kRequired) return fail(fmt::format("missing value {} ({})", i + 1, kKeys[i]));
        continue;
      }
      if (auto read = read_field(cfg, i, value[i]); !read) return read.error();
    }
    return cfg;
  }
  return fail("expected an object or an array");
}

std::uint64_t UpstreamCfg::output_ceiling(const UpstreamCfg& cfg) {
  // Only an unset limit gets the default; an explicit 0 goes on to the clamp and becomes 1024.
  if (!cfg.max_output) return 16384;
  return std::clamp<std::uint64_t>(*cfg.max_output, 1024, 262144);
}

std::uint32_t UpstreamCfg::rounds(const UpstreamCfg& cfg) {
  // The default is filled in before clamping, so unset gives 60 while 0 gives 1.
  return std::clamp<std::uint32_t>(cfg.max_rounds.value_or(60), 1, 200);
}

Result<std::string> chat_url(const UpstreamCfg& cfg) {
  std::string_view endpoint = text::trim(cfg.endpoint);
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  // The address is checked before the provider, so a bad endpoint is named
  // even when the provider is unknown too.
  if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://")) {
    return fail(fmt::format("Not a web address: {}", endpoint));
  }
  const std::string base(endpoint);
  if (cfg.provider == "openai") {
    // An endpoint that already names the full path is kept, so users may enter either form.
    return endpoint.ends_with("/chat/completions") ? base : base + "/chat/completions";
  }
  if (cfg.provider == "ollama") {
    return endpoint.ends_with("/v1") ? base + "/chat/completions" : base + "/v1/chat/completions";
  }
  if (cfg.provider == "anthropic") return anthropic::messages_url(base);
  return fail(fmt::format("Unknown provider: {}", cfg.provider));
}

Result<std::string> Upstream::chat_url(const Upstream& upstream) {
  // The qualified name is needed: a plain `chat_url` would find this member and not the free
  // function.
  return quorvane_agent::chat_url(upstream.cfg);
}

}  // namespace quorvane_agent
