/*
 * Makes single, unstreamed completions and fetches model lists, outside the chat route. A
 * completion goes through completion_request, send_json and answer_text in that order, and the
 * first failure stops it. A model list goes through models_call, which settles address, key and
 * headers, and then through the same exchange helper, but on a client shared by all lists. The two
 * differ in strictness: send_json turns an HTTP error status or unreadable JSON into a failure,
 * while list_models hands back the status with whatever body could be parsed.
 */
#include "agent/complete.hpp"

#include <fmt/format.h>

#include "agent/anthropic.hpp"
#include "agent/gateway.hpp"
#include "agent/keys.hpp"
#include "agent/web_address.hpp"

namespace quorvane_agent::complete {

using nlohmann::json;
using quorvane_base::fail;
using quorvane_base::Result;
namespace http = quorvane_base::http;

namespace {

struct Received {
  bool headed = false;  // the answer's head came: a later failure is the body's
  http::Response response;
};

// One exchange, its body gathered; failures say whether the head came first.
Result<Received> exchange(const http::Client& client, http::Request request, std::string* failure_after_head) {
  Received received;
  // Noted as soon as the head comes, because a failure later in the body leaves no answer to read
  // the status from.
  request.on_head = [&](int status, const std::vector<http::Header>&) {
    received.headed = true;
    received.response.status = status;
    return true;
  };
  request.on_body = [&](std::string_view piece) {
    received.response.body.append(piece);
    return true;
  };
  // Nothing here triggers this interrupt, so it cannot end the exchange early.
  http::Interrupt never;
  auto answer = client.stream(request, never);
  if (!answer.ok()) {
    if (received.headed && failure_after_head != nullptr) {
      *failure_after_head = answer.message();
      // Counts as received although the body broke off: the caller sees the status and the bytes
      // so far, with the reason in failure_after_head. The headers are still empty on this path.
      return received;
    }
    return fail(fmt::format("error sending request for url ({}): {}", request.url, answer.message()));
  }
  if (answer->cut_short && failure_after_head != nullptr) {
    *failure_after_head = "the connection closed before the end of the body";
  }
  received.headed = true;
  received.response.status = answer->status;
  received.response.headers = std::move(answer->headers);
  // The pieces gathered by on_body win; the answer's own body is used only when none came.
  if (received.response.body.empty() && !answer->body.empty()) received.response.body = std::move(answer->body);
  return received;
}

std::string status_words(int status) {
  const auto phrase = http::reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// An empty stored key counts as no key, so no blank credential header is sent.
bool key_goes(std::string_view url, const std::optional<std::string>& key) {
  return key && !key->empty() && key_allowed(url);
}

}  // namespace

Result<json> send_json(const http::Client& client, const http::Request& request) {
  std::string body_failure;
  auto received = exchange(client, request, &body_failure);
  if (!received.ok()) return received.error();
  // Checked before the status and the JSON, since a body cut short could not be trusted to parse
  // or to hold the provider's message.
  if (!body_failure.empty()) return fail(fmt::format("request or response body error: {}", body_failure));
  const http::Response& response = received->response;
  json value;
  try {
    // Parsing comes before the status check, so an error answer that is not JSON is reported as a
    // decoding failure.
    value = json::parse(response.body);
  } catch (const json::parse_error& error) {
    return fail(fmt::format("error decoding response body: {}", error.what()));
  }
  if (response.status >= 200 && response.status <= 299) return value;
  std::string message;
  // Takes the provider's own words where error.message is a string, giving for example "404 Not
  // Found: no such model"; any other shape is quoted as its whole JSON.
  if (value.is_object() && value.contains("error") && value["error"].is_object() &&
      value["error"].contains("message") && value["error"]["message"].is_string()) {
    message = value["error"]["message"].get<std::string>();
  } else {
    message = value.dump();
  }
  return fail(fmt::format("{}: {}", status_words(response.status), message));
}

// Builds the request without sending it. The providers differ in where the system text goes:
// Anthropic takes it as a field of its own, the others as the first message.
Result<http::Request> completion_request(const UpstreamCfg& cfg, std::string_view system,
                                         const std::vector<json>& messages, const std::optional<std::string>& key) {
  http::Request request;
  request.method = "POST";
  request.headers.push_back({"Content-Type", "application/json"});
  if (cfg.provider == "anthropic") {
    request.url = anthropic::messages_url(cfg.endpoint);
    // Refusing here means a call that needs a key fails with a clear message before anything is
    // sent.
    if (auto refused = refuse_without_key(request.url, key)) return fail(*refused);
    json body = json::object();
    body["model"] = cfg.model;
    body["max_tokens"] = UpstreamCfg::output_ceiling(cfg);
    body["system"] = std::string(system);
    body["messages"] = json(messages);
    request.body = body.dump();
    request.headers.push_back({"anthropic-version", "2023-06-01"});
    if (key_goes(request.url, key)) request.headers.push_back({"x-api-key", *key});
    return request;
  }
  auto url = chat_url(cfg);
  if (!url.ok()) return url.error();
  request.url = std::move(*url);
  if (auto refused = refuse_without_key(request.url, key)) return fail(*refused);
  json listed = json::array();
  listed.push_back(json{{"role", "system"}, {"content", std::string(system)}});
  for (const auto& message : messages) listed.push_back(message);
  json body = json{{"messages", std::move(listed)}, {"stream", false}};
  // Completes the body in place: neither the model nor the output limit has been set on this path
  // before.
  prepare_request(body, cfg.model, cfg.effort, cfg.effort_field, UpstreamCfg::output_ceiling(cfg));
  request.body = body.dump();
  if (key_goes(request.url, key)) request.headers.push_back({"Authorization", "Bearer " + *key});
  return request;
}

// Anthropic's answer is the joined text of its content blocks, so blocks without a "text" string
// are passed over and a reply with none gives "". For other providers the first choice's content
// must be a string, and anything else is a failure.
Result<std::string> answer_text(std::string_view provider, const json& reply) {
  if (provider == "anthropic") {
    std::string text;
    if (reply.is_object()) {
      if (auto content = reply.find("content"); content != reply.end() && content->is_array()) {
        for (const auto& block : *content) {
          if (!block.is_object()) continue;
          if (auto piece = block.find("text"); piece != block.end() && piece->is_string()) {
            text += piece->get<std::string>();
          }
        }
      }
    }
    return text;
  }
  const json* content = nullptr;
  if (reply.is_object()) {
    auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      auto message = (*choices)[0].find("message");
      if (message != (*choices)[0].end() && message->is_object()) {
        // Points into reply, so nothing is copied until the type has been checked.
        if (auto found = message->find("content"); found != message->end()) content = &*found;
      }
    }
  }
  if (content == nullptr || !content->is_string()) return fail("the model sent no text");
  return content->get<std::string>();
}

// Runs the whole exchange before returning. The time limit belongs to the client made for this one
// call, unlike the model lists, which set it on each request.
Result<std::string> ai_complete(const UpstreamCfg& cfg, std::string_view system, const std::vector<json>& messages,
                                const std::optional<std::string>& key, std::chrono::milliseconds timeout) {
  auto client = keys::client(timeout);
  if (!client.ok()) return client.error();
  auto request = completion_request(cfg, system, messages, key);
  if (!request.ok()) return request.error();
  auto reply = send_json(*client, *request);
  if (!reply.ok()) return reply.error();
  return answer_text(cfg.provider, *reply);
}

// ---- model lists

namespace {

// Returns a view into the caller's text, which must outlive it.
std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Expects trailing slashes to be gone already: "/v1/" would not match, which is why models_call
// strips those first.
std::string_view without_trailing_v1(std::string_view text) {
  while (text.ends_with("/v1")) text.remove_suffix(3);
  return text;
}

// Model lists share one client, so the lists the page asks for again after
// every edit of an address reuse their connection; each request carries its
// own time limit. Never destroyed: a list may still run on a blocking thread
// while the program ends.
Result<const http::Client*> list_client() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failure to make the client is kept too, and every later call returns it.
  static const Result<const http::Client*> made = []() -> Result<const http::Client*> {
    auto client = keys::client(std::chrono::milliseconds(0));
    if (!client.ok()) return client.error();
    return new http::Client(std::move(*client));
  }();
  return made;
}

// Whether the key may go to this base: a host the gateway sends keys to, or
// the very host (or this computer) the key's account was made for.
bool may_send_key(std::string_view account, std::string_view url) {
  // Wider than key_goes, which asks key_allowed alone: an account named "local" or starting with
  // "host:" is enough here.
  return key_allowed(url) || account == "local" || account.starts_with("host:");
}

struct ModelsCall {
  http::Request request;
  bool openrouter = false;  // the base is OpenRouter's host: a longer time limit
  bool keyed = false;       // a key was stored, whether or not it went
};

// The endpoint is read once here for the address, the key's account and the
// host: the page asks for a list after every edit of the address.
Result<ModelsCall> models_call(std::string_view provider, std::string_view endpoint, const KeyOf& key_of) {
  const std::string_view base = without_trailing_slashes(endpoint);
  auto parsed = web::parse(base);
  if (!parsed.ok()) return fail(fmt::format("Not an address: {}", parsed.message()));
  // An address can parse and still have a scheme this client is not meant for, so the scheme gets
  // its own message.
  if (parsed->scheme != "http" && parsed->scheme != "https") return fail("Only http and https addresses.");
  // Trailing slashes are the path's: the base has the endpoint's host.
  const std::string host = keys::host_of(*parsed);
  const std::string account = keys::key_account_for_host(provider, host);
  // The key is looked up only after the address has passed, under the account that belongs to its
  // host.
  const std::optional<std::string> key = key_of(account);
  const bool stored = key && !key->empty();
  ModelsCall call;
  // Set before the provider is looked at, so callers learn that a key exists even when the request
  // goes without it.
  call.keyed = stored;
  call.openrouter = host == keys::kOpenRouterHost;
  http::Request& request = call.request;
  if (provider == "ollama") {
    // A "/v1" typed for the chat address is not part of ollama's own API.
    request.url = std::string(without_trailing_v1(base)) + "/api/tags";
    // Leaves before any key header is added, so ollama gets no key even if one is stored.
    return call;
  }
  if (provider == "anthropic") {
    // The version is stripped and put back, so an endpoint ending in "/v1", in "/v1/" or in
    // neither leads to the same "/v1/models".
    request.url = std::string(without_trailing_v1(base)) + "/v1/models";
    request.headers.push_back({"anthropic-version", "2023-06-01"});
    if (stored && may_send_key(account, request.url)) request.headers.push_back({"x-api-key", *key});
    return call;
  }
  // Here the path is kept as typed: an endpoint ending in "/v1/" gives "/v1/models", one without a
  // version gives just "/models".
  request.url = std::string(base) + "/models";
  if (stored && may_send_key(account, request.url)) request.headers.push_back({"Authorization", "Bearer " + *key});
  if (call.openrouter) {
    for (auto& header : keys::openrouter_headers()) request.headers.push_back(std::move(header));
  }
  return call;
}

}  // namespace

Result<http::Request> models_request(std::string_view provider, std::string_view endpoint,
                                     const std::optional<std::string>& key) {
  // The caller has already chosen the key, so the lookup ignores the account name. The account
  // still decides whether the key may go.
  auto call = models_call(provider, endpoint, [&key](std::string_view) { return key; });
  if (!call.ok()) return call.error();
  return std::move(call->request);
}

Result<ModelList> list_models(std::string_view provider, std::string_view endpoint,
                              const std::optional<std::string>& key, std::optional<std::chrono::milliseconds> timeout) {
  return list_models(provider, endpoint, [&key](std::string_view) { return key; }, timeout);
}

// Fails only when the address is refused, no client can be made or no head arrives. An HTTP error
// status is not a failure: it is returned in the list for the caller to judge.
Result<ModelList> list_models(std::string_view provider, std::string_view endpoint, const KeyOf& key_of,
                              std::optional<std::chrono::milliseconds> timeout) {
  auto call = models_call(provider, endpoint, key_of);
  if (!call.ok()) return call.error();
  // The shared client is made with a limit of 0, so the limit must be set on each request: the
  // caller's if given, otherwise 10 seconds for OpenRouter and 5 for the rest.
  call->request.timeout = timeout.value_or(call->openrouter ? std::chrono::seconds(10) : std::chrono::seconds(5));
  auto client = list_client();
  if (!client.ok()) return client.error();
  std::string body_failure;
  auto received = exchange(**client, std::move(call->request), &body_failure);
  if (!received.ok()) return received.error();
  ModelList list;
  list.keyed = call->keyed;
  list.status = received->response.status;
  // Parsing with exceptions off gives a discarded value for bad JSON, which the next step turns
  // into null. A body cut short is not parsed at all and is null as well, so the caller has one
  // case to test.
  list.body = body_failure.empty() ? json::parse(received->response.body, nullptr, false) : json(nullptr);
  if (list.body.is_discarded()) list.body = nullptr;
  return list;
}

}  // namespace quorvane_agent::complete
