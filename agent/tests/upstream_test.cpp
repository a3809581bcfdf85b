/*
 * Runs tables of inputs through the provider settings code: reading JSON, limiting the two numeric
 * ceilings, and building the request address. A reading case gives a document and whether it
 * should be accepted, while the address cases give the exact text expected, be it an address or an
 * error. Most loops attach the case's name or input to the expectation, so a failure can be traced
 * to its row. Nothing here opens a connection; the addresses are only compared as text.
 */
#include <gtest/gtest.h>

#include "agent/anthropic.hpp"
#include "agent/upstream.hpp"

namespace {

using nlohmann::json;
using quorvane_agent::UpstreamCfg;

// Both accepted shapes lead to the same settings: an object with named keys, or an array whose
// positions stand for those keys. The table checks acceptance alone; the stored values are checked
// after it.
TEST(UpstreamCfg, reads_objects_and_arrays_and_refuses_everything_else) {
  struct Case {
    const char* name;
    json value;
    bool valid;
  };
  // This object is accepted as it stands, so a refused case built from it can only be refused for
  // the one key it changes or drops.
  const json base = {{"provider", "openai"}, {"endpoint", "https://api.example/v1"}, {"model", "m"}};
  // The lambda works on a copy, which leaves `base` unchanged for the later rows.
  auto with = [&](const char* key, json value) {
    json changed = base;
    changed[key] = std::move(value);
    return changed;
  };
  auto without = [&](const char* key) {
    json changed = base;
    changed.erase(key);
    return changed;
  };
  // Null counts as absent: it is fine for maxOutput but refused for provider, which is required.
  // The widths differ too: maxOutput takes the full 64-bit range, while contextLimit stops at
  // 4294967295, so 4294967296 is refused. An unknown key in an object is ignored, but a ninth
  // array value is an error.
  const Case cases[] = {
      {"the three required keys", base, true},
      {"an extra key", with("colour", "blue"), true},
      {"maxOutput null", with("maxOutput", nullptr), true},
      {"maxOutput at the 64-bit limit", with("maxOutput", 18446744073709551615ull), true},
      {"maxOutput negative", with("maxOutput", -1), false},
      {"maxOutput fractional", with("maxOutput", 2.5), false},
      {"maxOutput as text", with("maxOutput", "4096"), false},
      {"contextLimit beyond 32 bits", with("contextLimit", 4294967296ull), false},
      {"maxRounds at the 32-bit limit", with("maxRounds", 4294967295ull), true},
      {"effort as a number", with("effort", 3), false},
      {"model missing", without("model"), false},
      {"provider null", with("provider", nullptr), false},
      {"an array of the three texts", json::array({"ollama", "http://h:1", "m"}), true},
      {"an array of all eight", json::array({"anthropic", "https://a", "m", 1000, "high", "reasoning", 5000, 7}), true},
      {"an array with nulls for optional values", json::array({"openai", "https://a", "m", nullptr, nullptr}), true},
      {"an array of nine", json::array({"openai", "https://a", "m", 1, "e", "f", 2, 3, 4}), false},
      {"an array of two", json::array({"openai", "https://a"}), false},
      {"a text", "openai", false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpstreamCfg::from_json(c.value).ok(), c.valid) << c.name;
  }

  // Eight different values show that each array position reaches its own field; two swapped
  // positions would fail below.
  const auto full = UpstreamCfg::from_json(
      json::array({"anthropic", "https://a", "claude", 1000, "high", "reasoning", 5000, 7}));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->provider, "anthropic");
  EXPECT_EQ(full->context_limit, 1000u);
  EXPECT_EQ(full->effort, "high");
  EXPECT_EQ(full->effort_field, "reasoning");
  EXPECT_EQ(full->max_output, 5000u);
  EXPECT_EQ(full->max_rounds, 7u);
  const auto short_form = UpstreamCfg::from_json(json::array({"ollama", "http://h:1", "m"}));
  ASSERT_TRUE(short_form.ok());
  // An optional in a condition tests presence, not value, so a stored 0 would fail here just as a
  // stored 7 would.
  EXPECT_FALSE(short_form->context_limit || short_form->effort || short_form->max_output || short_form->max_rounds);
}

TEST(UpstreamCfg, clamps_the_output_ceiling_and_the_turn_limit) {
  struct Case {
    std::optional<std::uint64_t> max_output;
    std::uint64_t ceiling;
  };
  // The bounds are tried from both sides: 1023 rises to 1024 and 262145 falls to 262144, while the
  // bounds themselves pass unchanged. An unset value gives 16384, but an explicit 0 is a value and
  // rises to 1024.
  for (const auto& c : {Case{std::nullopt, 16384}, Case{0, 1024}, Case{1023, 1024}, Case{1024, 1024},
                        Case{262144, 262144}, Case{262145, 262144}}) {
    UpstreamCfg cfg;
    cfg.max_output = c.max_output;
    EXPECT_EQ(UpstreamCfg::output_ceiling(cfg), c.ceiling) << c.max_output.value_or(999);
  }
  struct RoundsCase {
    std::optional<std::uint32_t> max_rounds;
    std::uint32_t rounds;
  };
  // Here too 0 differs from unset: it becomes 1, while unset becomes 60. The largest 32-bit number
  // comes down to 200 without wrapping.
  for (const auto& c : {RoundsCase{std::nullopt, 60}, RoundsCase{0, 1}, RoundsCase{200, 200},
                        RoundsCase{201, 200}, RoundsCase{4294967295u, 200}}) {
    UpstreamCfg cfg;
    cfg.max_rounds = c.max_rounds;
    EXPECT_EQ(UpstreamCfg::rounds(cfg), c.rounds) << c.max_rounds.value_or(999);
  }
}

TEST(UpstreamCfg, builds_the_chat_address_per_provider) {
  struct Case {
    const char* provider;
    const char* endpoint;
    const char* answer;  // the address, or the error text
    bool ok;
  };
  // The last rows fix the order of the checks: "mystery" with an ftp address reports the address,
  // and only a good address lets "OpenAI" be reported as a provider. Scheme and provider are both
  // matched case-sensitively.
  const Case cases[] = {
      {"openai", "  https://api.example/v1/ \t", "https://api.example/v1/chat/completions", true},
      {"openai", "https://api.example/v1/chat/completions/", "https://api.example/v1/chat/completions", true},
      {"openai", "https://api.example//", "https://api.example/chat/completions", true},
      {"ollama", "http://localhost:11434", "http://localhost:11434/v1/chat/completions", true},
      {"ollama", "http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions", true},
      {"anthropic", "https://api.anthropic.com", "https://api.anthropic.com/v1/messages", true},
      {"anthropic", "https://api.anthropic.com/v1/", "https://api.anthropic.com/v1/messages", true},
      // Unicode blanks (a no-break space, an ideographic space) are trimmed too.
      {"openai", "\u00a0https://h/v1\u3000", "https://h/v1/chat/completions", true},
      {"openai", "HTTPS://api.example/v1", "Not a web address: HTTPS://api.example/v1", false},
      {"ollama", "localhost:11434", "Not a web address: localhost:11434", false},
      {"openai", "", "Not a web address: ", false},
      {"mystery", "ftp://x", "Not a web address: ftp://x", false},
      {"OpenAI", "https://api.example/v1", "Unknown provider: OpenAI", false},
  };
  for (const auto& c : cases) {
    quorvane_agent::UpstreamCfg cfg;
    cfg.provider = c.provider;
    cfg.endpoint = c.endpoint;
    const auto url = quorvane_agent::chat_url(cfg);
    // A wrong outcome ends the test here, since the next line would otherwise compare an address
    // with an error text.
    ASSERT_EQ(url.ok(), c.ok) << c.provider << " " << c.endpoint;
    EXPECT_EQ(url.ok() ? url.value() : url.message(), c.answer) << c.provider << " " << c.endpoint;
  }
}

TEST(MessagesUrl, completes_the_messages_path) {
  struct Case {
    const char* endpoint;
    const char* url;
  };
  // No scheme is required at this level, so an empty endpoint or one of slashes alone yields the
  // bare path. A trailing "/v1" or a complete messages path is not repeated.
  const Case cases[] = {
      {"https://a.example/v1/  ", "https://a.example/v1/messages"},
      {"https://a.example/v1/messages///", "https://a.example/v1/messages"},
      {"https://a.example/api", "https://a.example/api/v1/messages"},
      {"", "/v1/messages"},
      {"///", "/v1/messages"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorvane_agent::anthropic::messages_url(c.endpoint), c.url) << c.endpoint;
  }
}

}  // namespace
