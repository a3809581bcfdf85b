// One-shot completions and model lists against the loopback provider double:
// what is sent (address, headers, body), what each answer becomes, and that a
// key reaches only a host that may receive it.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/complete.hpp"
#include "provider.hpp"

namespace complete = quorvane_agent::complete;
using nlohmann::json;
using quorvane_fakes::ProviderAct;
using quorvane_fakes::ProviderDouble;

namespace {

// Leaves the output limit at its default, which the request test below sees as 16384 max_tokens.
quorvane_agent::UpstreamCfg upstream(std::string provider, std::string endpoint) {
  quorvane_agent::UpstreamCfg cfg;
  cfg.provider = std::move(provider);
  cfg.endpoint = std::move(endpoint);
  cfg.model = "m1";
  return cfg;
}

// A complete reply with the given status; the act's kind stays at its default, unlike the cut and
// silent acts built by hand below.
ProviderAct plain(int status, std::string body, std::string type = "application/json") {
  ProviderAct act;
  act.status = status;
  act.body = std::move(body);
  act.content_type = std::move(type);
  return act;
}

// Turns an absent header into "(none)", so the tables can expect absence with the same string
// comparison as a value.
std::string header_or_none(const quorvane_fakes::ProviderRequest& request, std::string_view name) {
  const std::string* value = request.header(name);
  return value ? *value : "(none)";
}

}  // namespace

// Folds result and error into one prefixed string, so that success with no text and failure remain
// distinct in the table.
TEST(Complete, answers_or_fails_by_provider_status_and_body) {
  struct Case {
    std::string name, provider;
    ProviderAct act;
    std::string expected;  // "ok:{text}" or "error:{text}"
  };
  // Anthropic's text blocks are joined and other kinds skipped: "Hel" and "lo" give "Hello". An
  // empty Anthropic content list is a success, but an OpenAI answer with null content or no
  // choices is an error. Failures begin with the status and its phrase, followed by the provider's
  // message or, where there is none, the body itself.
  const std::vector<Case> cases = {
      {"anthropic text blocks joined", "anthropic",
       plain(200, R"({"content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"Hel"},{"type":"text","text":"lo"}]})"),
       "ok:Hello"},
      {"anthropic empty content", "anthropic", plain(200, R"({"content":[]})"), "ok:"},
      {"openai string content", "openai", plain(200, R"({"choices":[{"message":{"content":"hi"}}]})"), "ok:hi"},
      {"openai empty content", "openai", plain(200, R"({"choices":[{"message":{"content":""}}]})"), "ok:"},
      {"openai null content", "openai", plain(200, R"({"choices":[{"message":{"content":null}}]})"),
       "error:the model sent no text"},
      {"openai no choices", "openai", plain(200, R"({"choices":[]})"), "error:the model sent no text"},
      {"error message", "openai", plain(400, R"({"error":{"message":"bad"}})"), "error:400 Bad Request: bad"},
      {"error without message", "anthropic", plain(502, R"({"detail":"x"})"),
       "error:502 Bad Gateway: {\"detail\":\"x\"}"},
      {"a status without a phrase", "openai", plain(599, R"({"error":{"message":"odd"}})"),
       "error:599 <unknown status code>: odd"},
      {"too many requests", "anthropic", plain(429, R"({"error":{"message":"slow down"}})"),
       "error:429 Too Many Requests: slow down"},
  };
  for (const auto& c : cases) {
    // A new double for each case, so that a reply left unread by one case cannot answer the next.
    ProviderDouble provider;
    provider.script(c.act);
    const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
    auto answer = complete::ai_complete(upstream(c.provider, endpoint), "be brief", {json{{"role", "user"}, {"content", "hi"}}},
                                        std::nullopt);
    EXPECT_EQ(answer.ok() ? "ok:" + *answer : "error:" + answer.message(), c.expected) << c.name;
  }
}

TEST(Complete, bodies_that_are_not_json_or_are_cut_fail_with_the_clients_words) {
  struct Case {
    std::string name;
    ProviderAct act;
    std::string starts;
  };
  // Sends the start of a JSON object and then breaks off, so the failure comes while the body is
  // read, before any parsing.
  ProviderAct cut;
  cut.kind = ProviderAct::Kind::cut;
  cut.pieces = {R"({"choices":)"};
  // The HTML case has status 502, yet the error is about decoding: a body that is not JSON hides
  // the status, whereas the JSON 502 in the test above is reported as "502 Bad Gateway".
  const std::vector<Case> cases = {
      {"html", plain(502, "<html>bad gateway</html>", "text/html"), "error decoding response body"},
      {"empty", plain(200, ""), "error decoding response body"},
      {"cut", cut, "request or response body error"},
  };
  for (const auto& c : cases) {
    ProviderDouble provider;
    provider.script(c.act);
    auto answer = complete::ai_complete(upstream("openai", fmt::format("http://127.0.0.1:{}/v1", provider.port())),
                                        "", {}, std::nullopt);
    ASSERT_FALSE(answer.ok()) << c.name;
    // Only the beginning is compared, because the rest of the message is the client's detail.
    EXPECT_TRUE(answer.message().starts_with(c.starts)) << c.name << ": " << answer.message();
  }
  // Nobody listening: the send fails.
  std::uint16_t closed = 0;
  {
    // Lives just long enough to be given a port. Once it is destroyed nothing listens there, so
    // the request below fails at connecting.
    ProviderDouble gone;
    closed = gone.port();
  }
  auto answer = complete::ai_complete(upstream("openai", fmt::format("http://127.0.0.1:{}/v1", closed)), "", {},
                                      std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.message().starts_with("error sending request")) << answer.message();
}

TEST(Complete, sends_the_request_each_api_takes) {
  ProviderDouble provider;
  // Replies are served in the order they are scripted: this one answers the Anthropic request, the
  // next one the OpenAI request, so the two calls below must keep that order.
  provider.script(plain(200, R"({"content":[]})"));
  provider.script(plain(200, R"({"choices":[{"message":{"content":"x"}}]})"));
  const std::string base = fmt::format("http://127.0.0.1:{}", provider.port());
  const std::vector<json> messages = {json{{"role", "user"}, {"content", "hi"}}};
  ASSERT_TRUE(complete::ai_complete(upstream("anthropic", base + "/v1"), "sys", messages, "k-ant").ok());
  ASSERT_TRUE(complete::ai_complete(upstream("openai", base + "/v1"), "", messages, "k-oai").ok());
  const auto seen = provider.requests();
  // Stops here if a request is missing, since the checks below index both.
  ASSERT_EQ(seen.size(), 2u);

  EXPECT_EQ(seen[0].target, "/v1/messages");
  EXPECT_EQ(header_or_none(seen[0], "anthropic-version"), "2023-06-01");
  EXPECT_EQ(header_or_none(seen[0], "x-api-key"), "k-ant");
  // Anthropic takes the system text as a field of its own, beside the unchanged messages.
  EXPECT_EQ(json::parse(seen[0].body),
            (json{{"model", "m1"}, {"max_tokens", 16384}, {"system", "sys"}, {"messages", messages}}));

  EXPECT_EQ(seen[1].target, "/v1/chat/completions");
  EXPECT_EQ(header_or_none(seen[1], "authorization"), "Bearer k-oai");
  const json body = json::parse(seen[1].body);
  // OpenAI has no such field: the system text becomes the first message, ahead of the caller's.
  EXPECT_EQ(body["messages"], (json{{{"role", "system"}, {"content", ""}}, messages[0]}));
  // The answer is read as one JSON document, so streaming is turned off explicitly.
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["max_tokens"], 16384);
}

// The second address is also loopback but does not get the key from ai_complete, although
// list_models does send an OpenAI key there, as its own table shows.
TEST(Complete, a_key_goes_only_where_it_may) {
  struct Case {
    std::string address;  // the double's
    std::optional<std::string> key;
    std::string bearer;  // the Authorization header seen
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "k1", "Bearer k1"},
      {"127.0.0.2", "k1", "(none)"},
      {"127.0.0.1", std::nullopt, "(none)"},
      {"127.0.0.1", "", "(none)"},
  };
  for (const auto& c : cases) {
    // The double listens on the case's address, so the host in the endpoint is the one really
    // contacted.
    ProviderDouble provider(c.address);
    provider.script(plain(200, R"({"choices":[{"message":{"content":"x"}}]})"));
    auto answer = complete::ai_complete(upstream("openai", fmt::format("http://{}:{}/v1", c.address, provider.port())),
                                        "", {}, c.key);
    // Withholding the key does not stop the request; it goes out without the header and is
    // answered.
    ASSERT_TRUE(answer.ok()) << answer.message();
    ASSERT_EQ(provider.requests().size(), 1u);
    EXPECT_EQ(header_or_none(provider.requests()[0], "authorization"), c.bearer) << c.address;
  }
  // A cloud host that needs a key and has none: refused before anything goes.
  auto refused = complete::ai_complete(upstream("anthropic", "https://api.anthropic.com"), "", {}, std::nullopt);
  // The refusal names only the host and tells the user that nothing was sent.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "api.anthropic.com needs an API key \u2014 add it in Settings \u2192 AI Model. Nothing was sent.");
}

TEST(ModelList, asks_each_provider_at_its_path_with_its_headers) {
  struct Case {
    std::string address, provider, suffix;  // endpoint = http://{address}:{port}{suffix}
    std::optional<std::string> key;
    std::string target, api_key, bearer;
  };
  // Trailing slashes are dropped, so "/v1///" leads to "/v1/models", and Anthropic gets its "/v1"
  // even when the endpoint lacks it. For ollama the path is replaced by "/api/tags" and no key is
  // sent, even when one is given.
  const std::vector<Case> cases = {
      {"127.0.0.1", "openai", "/v1///", "k", "/v1/models", "(none)", "Bearer k"},
      {"127.0.0.1", "anthropic", "/v1///", "k", "/v1/models", "k", "(none)"},
      {"127.0.0.1", "anthropic", "", "k", "/v1/models", "k", "(none)"},
      {"127.0.0.1", "ollama", "", "k", "/api/tags", "(none)", "(none)"},
      // A "/v1" typed for the chat address is not ollama's own API.
      {"127.0.0.1", "ollama", "/v1/", std::nullopt, "/api/tags", "(none)", "(none)"},
      {"127.0.0.1", "", "/v1", "k", "/v1/models", "(none)", "Bearer k"},
      // The anthropic key never goes to a host typed by mistake.
      {"127.0.0.2", "anthropic", "", "k", "/v1/models", "(none)", "(none)"},
      // A key stored for exactly this host goes to it.
      {"127.0.0.2", "openai", "/v1", "k", "/v1/models", "(none)", "Bearer k"},
  };
  for (const auto& c : cases) {
    ProviderDouble provider(c.address);
    // The same reply serves every provider, since this test looks at the request and not at the
    // list returned.
    provider.script(plain(200, R"({"data":[]})"));
    const std::string endpoint = fmt::format("http://{}:{}{}", c.address, provider.port(), c.suffix);
    auto list = complete::list_models(c.provider, endpoint, c.key);
    ASSERT_TRUE(list.ok()) << endpoint << ": " << list.message();
    EXPECT_EQ(list->keyed, c.key.has_value());
    // Kept in a local because `seen` refers into it.
    const auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, c.target) << c.provider << " " << endpoint;
    EXPECT_EQ(header_or_none(seen, "x-api-key"), c.api_key) << c.provider << " " << endpoint;
    EXPECT_EQ(header_or_none(seen, "authorization"), c.bearer) << c.provider << " " << endpoint;
    // The version header goes with the provider, not with the key: it is expected even where the
    // key is withheld.
    EXPECT_EQ(header_or_none(seen, "anthropic-version"), c.provider == "anthropic" ? "2023-06-01" : "(none)");
  }
}

TEST(ModelList, any_status_is_an_answer_and_bad_addresses_fail_before_sending) {
  ProviderDouble provider;
  // Queued on one double and used up in order: the first list gets the 401, the second the 500,
  // and the cut reply added later goes to the third.
  provider.script(plain(401, R"({"error":{"message":"no key"}})"));
  provider.script(plain(500, "<html>oops</html>", "text/html"));
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
  auto refused = complete::list_models("openai", endpoint, std::nullopt);
  // An error status still counts as a result here, with status and body for the caller to judge,
  // whereas ai_complete turns it into an error.
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, json::parse(R"({"error":{"message":"no key"}})"));
  EXPECT_FALSE(refused->keyed);
  auto html = complete::list_models("openai", endpoint, std::nullopt);
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(html->status, 500);
  // A body that is not JSON becomes null, and the status is kept.
  EXPECT_TRUE(html->body.is_null());
  ProviderAct cut;
  cut.kind = ProviderAct::Kind::cut;
  // Breaks off inside a string, after the 200 has arrived. The list keeps that status with a null
  // body, where ai_complete fails on a cut body.
  cut.pieces = {R"({"data":[{"id":"m)"};
  provider.script(cut);
  auto broken = complete::list_models("openai", endpoint, std::nullopt);
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken->status, 200);
  EXPECT_TRUE(broken->body.is_null());

  struct Case {
    std::string endpoint, error;
  };
  // "mailto:x@y" parses as an address and is turned down for its scheme, while "models" has no
  // scheme and so counts as a relative URL. Five numbers are too many for an IPv4 address.
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/", "Only http and https addresses."},
      {"mailto:x@y", "Only http and https addresses."},
      {"models", "Not an address: relative URL without a base"},
      {"http://[::1", "Not an address: invalid IPv6 address"},
      {"http://1.2.3.4.5/", "Not an address: invalid IPv4 address"},
      {"http://", "Not an address: empty host"},
  };
  for (const auto& c : cases) {
    auto list = complete::list_models("openai", c.endpoint, "k");
    ASSERT_FALSE(list.ok()) << c.endpoint;
    EXPECT_EQ(list.message(), c.error) << c.endpoint;
  }
  // One request for each of the three scripted replies, and none from the addresses turned down
  // above.
  EXPECT_EQ(provider.requests().size(), 3u);

  // A provider that never answers: the list's time-out ends the wait.
  ProviderDouble silent;
  ProviderAct silence;
  silence.kind = ProviderAct::Kind::silence;
  silent.script(silence);
  // The short time-out is passed in so that the test waits about 300 ms and not the default time.
  auto waited = complete::list_models("openai", fmt::format("http://127.0.0.1:{}/v1", silent.port()), std::nullopt,
                                      std::chrono::milliseconds(300));
  ASSERT_FALSE(waited.ok());
  // A time-out is reported as a failure to send. The port changes from run to run, so the compared
  // prefix ends just before it.
  EXPECT_TRUE(waited.message().starts_with("error sending request for url (http://127.0.0.1:")) << waited.message();
}
