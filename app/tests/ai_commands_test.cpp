// The page's AI commands through the real dispatcher, over a keyring in
// memory and the loopback provider double: the key commands and their
// refusals, the key check, one-shot completions and model lists with their
// stored keys, OpenRouter's key exchange, and opening a provider's page.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/ai.hpp"
#include "app/secrets.hpp"
#include "command_harness.hpp"
#include "openrouter_role.hpp"
#include "provider.hpp"
#include "shell/opener.hpp"

namespace secrets = quorvane_lib::secrets;
using nlohmann::json;
using quorvane_fakes::OpenRouterRole;
using quorvane_fakes::ProviderAct;
using quorvane_fakes::ProviderDouble;
using quorvane_lib::testing::CommandHarness;

namespace {

using secrets::kService;

// Every test here uses a keyring in memory in place of the Secret Service.
class AiCommands : public ::testing::Test {
 protected:
  // store_ belongs to the fixture, so TearDown has to take the pointer back before the fixture's
  // members are destroyed.
  void SetUp() override { secrets::use_keyring(&store_); }
  void TearDown() override { secrets::use_keyring(nullptr); }
  secrets::MemoryKeyStore store_;
  secrets::KeyCache cache_;  // for the bodies called directly; the commands use the program's
  CommandHarness harness_;
};

// The model name is fixed because these tests vary only the provider and the address.
json upstream(const std::string& provider, const std::string& endpoint) {
  return json{{"provider", provider}, {"endpoint", endpoint}, {"model", "m"}};
}

ProviderAct plain(int status, std::string body, std::string type = "application/json") {
  ProviderAct act;
  act.status = status;
  act.body = std::move(body);
  act.content_type = std::move(type);
  return act;
}

}  // namespace

TEST_F(AiCommands, key_commands_touch_only_the_accounts_the_page_may_name) {
  // The explicit length of 8 keeps the zero byte inside "host:a\0b"; without it the string would
  // end after "host:a" and the case would test a plain name. The last case has 254 characters
  // after the prefix, one more than a DNS name may have.
  const std::vector<std::string> refused_accounts = {
      "", "ollama", "host:", "HOST:x", "host:A", std::string("host:a\0b", 8), "host:" + std::string(254, 'x')};
  for (const auto& account : refused_accounts) {
    const std::string refused = fmt::format("error: No such key: {}", account);
    EXPECT_EQ(harness_.call("secret_known", {{"account", account}}), refused);
    EXPECT_EQ(harness_.call("secret_set", {{"account", account}, {"value", "sk"}}), refused);
  }
  // No lookup has been counted after both commands ran for each refused account, so the name is
  // checked before the keyring is asked.
  EXPECT_EQ(store_.finds, 0);

  EXPECT_EQ(harness_.call("secret_known", {{"account", "host:one.lan"}}), "ok: false");
  EXPECT_EQ(harness_.call("secret_set", {{"account", "host:one.lan"}, {"value", "sk-1"}}), "ok: null");
  EXPECT_EQ(store_.item(kService, "host:one.lan"), "sk-1");
  EXPECT_EQ(harness_.call("secret_known", {{"account", "host:one.lan"}}), "ok: true");
  // An empty value is the page's way to delete a key: the item is gone from the store and the
  // account is unknown again.
  EXPECT_EQ(harness_.call("secret_set", {{"account", "host:one.lan"}, {"value", ""}}), "ok: null");
  EXPECT_EQ(store_.item(kService, "host:one.lan"), std::nullopt);
  EXPECT_EQ(harness_.call("secret_known", {{"account", "host:one.lan"}}), "ok: false");
}

TEST_F(AiCommands, a_key_the_keyring_refused_serves_for_the_session_and_a_refused_delete_keeps_the_key) {
  EXPECT_EQ(harness_.call("secret_set", {{"account", "host:two.lan"}, {"value", "sk-kept"}}), "ok: null");
  // From here the store refuses deletions. The command has to pass the keyring's text on
  // unchanged, and the key must still count as known, since it was not removed.
  store_.fail_remove = "Couldn't access platform secure storage: the keyring is locked";
  EXPECT_EQ(harness_.call("secret_set", {{"account", "host:two.lan"}, {"value", ""}}),
            "error: Couldn't access platform secure storage: the keyring is locked");
  EXPECT_EQ(harness_.call("secret_known", {{"account", "host:two.lan"}}), "ok: true");
  // Storing fails for a second account that had no key before. The page gets the error, yet
  // secret_known then answers true, so the new key is kept outside the keyring.
  store_.fail_store = "Platform secure storage failure: refused";
  EXPECT_EQ(harness_.call("secret_set", {{"account", "host:three.lan"}, {"value", "sk-new"}}),
            "error: Platform secure storage failure: refused");
  EXPECT_EQ(harness_.call("secret_known", {{"account", "host:three.lan"}}), "ok: true");
  EXPECT_EQ(harness_.call("ai_key_needed", {{"upstream", upstream("openai", "http://three.lan/v1")}}), "ok: false");
}

TEST_F(AiCommands, key_needed_only_for_a_service_without_a_stored_key) {
  // The key is planted straight into the store, so the first check for keyed.lan has to find it
  // there and not in a cache filled by secret_set.
  store_.plant(std::string(kService), "host:keyed.lan", "sk");
  struct Case {
    json upstream;
    std::string answer;
  };
  // Ollama needs no key even on a remote host, and loopback addresses need none in IPv4 or IPv6
  // form. The host is compared without regard to case, so KEYED.lan finds the key of keyed.lan. An
  // empty provider name is answered with true although that host has a key.
  const std::vector<Case> cases = {
      {upstream("ollama", "https://gpu.example.com"), "ok: false"},
      {upstream("openai", "http://127.0.0.1:8080/v1"), "ok: false"},
      {upstream("openai", "http://[::1]/v1"), "ok: false"},
      {upstream("anthropic", "https://api.anthropic.com"), "ok: true"},
      {upstream("openai", "http://unkeyed.lan/v1"), "ok: true"},
      {upstream("openai", "http://keyed.lan/v1"), "ok: false"},
      {upstream("openai", "http://KEYED.lan/v1"), "ok: false"},
      {upstream("", "http://keyed.lan/v1"), "ok: true"},
  };
  for (const auto& c : cases) EXPECT_EQ(harness_.call("ai_key_needed", {{"upstream", c.upstream}}), c.answer) << c.upstream;
  // Asked again, the answers come from the cache.
  const int reads = store_.finds;
  // The unchanged count covers the misses too: unkeyed.lan is answered again without a second
  // lookup, so the absence of a key is remembered as well.
  for (const auto& c : cases) EXPECT_EQ(harness_.call("ai_key_needed", {{"upstream", c.upstream}}), c.answer);
  EXPECT_EQ(store_.finds, reads);
}

TEST_F(AiCommands, completions_and_model_lists_use_the_stored_key_where_it_may_go) {
  ProviderDouble provider;
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
  store_.plant(std::string(kService), "local", "sk-local");
  provider.script(plain(200, R"({"choices":[{"message":{"content":"four"}}]})"));
  EXPECT_EQ(harness_.call("ai_complete", {{"upstream", upstream("openai", endpoint)},
                                          {"system", "terse"},
                                          {"messages", json::array({{{"role", "user"}, {"content", "2+2"}}})}}),
            "ok: \"four\"");
  provider.script(plain(200, R"({"data":[{"id":"m"}]})"));
  EXPECT_EQ(harness_.call("ai_list_models", {{"provider", "openai"}, {"endpoint", endpoint}}),
            R"(ok: {"body":{"data":[{"id":"m"}]},"keyed":true,"status":200})");
  // The same address is asked for again, now as Ollama. The stored key must stay out of this
  // request, which shows as keyed false in the answer and as a missing header in the recorded
  // request.
  provider.script(plain(200, R"({"models":[]})"));
  EXPECT_EQ(harness_.call("ai_list_models", {{"provider", "ollama"}, {"endpoint", endpoint}}),
            R"(ok: {"body":{"models":[]},"keyed":false,"status":200})");
  const auto seen = provider.requests();
  // The size is asserted, not just expected, because the checks below index into the list.
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(seen[i].header("authorization"), nullptr);
    EXPECT_EQ(*seen[i].header("authorization"), "Bearer sk-local");
  }
  // The Ollama list is asked for at the root of the host: the /v1 at the end of the endpoint is
  // dropped and /api/tags takes its place.
  EXPECT_EQ(seen[2].target, "/api/tags");
  EXPECT_EQ(seen[2].header("authorization"), nullptr);

  EXPECT_EQ(harness_.call("ai_list_models", {{"provider", "openai"}, {"endpoint", "ftp://127.0.0.1/"}}),
            "error: Only http and https addresses.");
  // The store holds only the key for "local", so this address gets the message about a missing
  // key. The arrow and dash in it are part of the text the page shows.
  EXPECT_EQ(harness_.call("ai_complete", {{"upstream", upstream("anthropic", "https://api.anthropic.com")},
                                          {"system", ""},
                                          {"messages", json::array()}}),
            "error: api.anthropic.com needs an API key \u2014 add it in Settings \u2192 AI Model. Nothing was sent.");
}

TEST_F(AiCommands, openrouter_key_exchange_by_status_and_body) {
  struct Case {
    std::string name;
    std::optional<ProviderAct> act;  // none: the OpenRouter role answers
    std::string code;
    std::string answer;
  };
  // The order matters because the cases share one store. The first exchange succeeds and stores
  // its key, and the later ones fail, so the check after the loop can show that a failure does not
  // overwrite or remove it. The first case also shows that blanks around the code are trimmed and
  // that the key's label comes back shortened.
  const std::vector<Case> cases = {
      {"a code with blanks around it", std::nullopt, "  the-code\n",
       R"(ok: {"info":{"is_free_tier":true,"label":"sk-or-v1-iss...ued","limit":null,"usage":0},"kept":null})"},
      {"a wrong code", std::nullopt, "other", "error: invalid code"},
      {"an empty error message", plain(400, R"({"error":{"message":""}})"), "c", "error: "},
      {"an error page", plain(502, "<html>bad gateway</html>", "text/html"), "c", "error: HTTP 502"},
      {"an empty key", plain(200, R"({"key":""})"), "c", "error: OpenRouter's answer had no key."},
      {"a number for a key", plain(200, R"({"key":7})"), "c", "error: OpenRouter's answer had no key."},
      {"no key", plain(200, R"({})"), "c", "error: OpenRouter's answer had no key."},
  };
  for (const auto& c : cases) {
    // A new double for each case keeps the recorded requests apart, so seen[0] below is this
    // case's own exchange.
    ProviderDouble provider;
    if (c.act) {
      provider.script(*c.act);
    } else {
      provider.play(OpenRouterRole{});
    }
    const std::string base = fmt::format("http://127.0.0.1:{}/api/v1", provider.port());
    auto answered = quorvane_lib::ai::openrouter_finish(c.code, "the-verifier", base, {&store_, &cache_});
    // Success and failure are folded into one text in the harness's form, so one column of the
    // table can hold either.
    EXPECT_EQ(answered.ok() ? "ok: " + *answered : "error: " + answered.message(), c.answer) << c.name;
    const auto seen = provider.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].body.starts_with(R"({"code":)")) << seen[0].body;  // the exchange's own order
  }
  // The exchange that worked stored its key; a failed one left it.
  EXPECT_EQ(store_.item(kService, "openrouter"), "sk-or-v1-issued");
}

TEST_F(AiCommands, openrouter_keys_the_keyring_refuses_still_serve_and_their_info_is_asked_with_them) {
  ProviderDouble provider;
  provider.play(OpenRouterRole{});
  const std::string base = fmt::format("http://127.0.0.1:{}/api/v1", provider.port());
  // The functions are called directly with the fixture's own cache, so a key kept after a refused
  // store has to be found there.
  const quorvane_lib::ai::Keys keys{&store_, &cache_};
  EXPECT_EQ(*quorvane_lib::ai::openrouter_key_info(base, keys), "null");  // no key: nothing asked
  EXPECT_TRUE(provider.requests().empty());

  store_.fail_store = "Couldn't access platform secure storage: no keyring";
  auto finished = quorvane_lib::ai::openrouter_finish("the-code", "the-verifier", base, keys);
  ASSERT_TRUE(finished.ok()) << finished.message();
  // The exchange still succeeds, and "kept" carries the reason the keyring gave. In the table test
  // above, where the store accepted the key, the same member is null.
  EXPECT_EQ(json::parse(*finished)["kept"], "Couldn't access platform secure storage: no keyring");
  // The store holds nothing at this point, so the key sent here can only come from the cache.
  EXPECT_EQ(json::parse(*quorvane_lib::ai::openrouter_key_info(base, keys))["label"], "sk-or-v1-iss...ued");
  const auto seen = provider.requests();
  // The earlier call without a key left no request, so these three date from after the exchange
  // began. The last one belongs to openrouter_key_info and must carry the new key.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].target, "/api/v1/key");
  EXPECT_EQ(*seen[2].header("authorization"), "Bearer sk-or-v1-issued");
}

TEST(AiOpenUrl, only_https_pages_reach_the_opener) {
  std::mutex mutex;
  std::vector<std::string> opened;
  quorvane_shell::Opener opener([&](const std::string& uri) -> quorvane_base::Result<void> {
    std::lock_guard lock(mutex);
    opened.push_back(uri);
    return {};
  });
  CommandHarness harness(nullptr, &opener);
  struct Case {
    std::string url, answer;
  };
  // The scheme is recognised in any case, and text that does not parse gets a different error from
  // an address with the wrong scheme.
  const std::vector<Case> cases = {
      {"https://openrouter.ai/auth?callback_url=http://127.0.0.1:5/cb", "ok: null"},
      {"HTTPS://Example.COM", "ok: null"},
      {"http://example.com/", "error: Only https pages are opened."},
      {"file:///etc/passwd", "error: Only https pages are opened."},
      {"javascript:alert(1)", "error: Only https pages are opened."},
      {"openrouter", "error: Not an address: relative URL without a base"},
      {"https://exa mple.com/", "error: Not an address: invalid domain character"},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.call("ai_open_url", {{"url", c.url}}), c.answer) << c.url;
  // Two entries mean that the five refused addresses never reached the opener. The second one
  // arrives in its parsed form, with a lower-case host and a slash for the empty path, while the
  // query of the first is passed on unchanged.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://openrouter.ai/auth?callback_url=http://127.0.0.1:5/cb",
                                              "https://example.com/"}));
}
