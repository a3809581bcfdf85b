#pragma once
// One-shot model calls made for the page outside the assistant: a single
// completion (the Anthropic Messages API, or an OpenAI-style chat completion)
// and a provider's model list. A stored key goes only to a host that may
// receive it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/upstream.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"

namespace quorvane_agent::complete {

// Sends the request once and reads the whole answer as JSON. Failures:
// "error sending request for url ({url}): {}" before an answer came,
// "request or response body error: {}" while its body was read, "error
// decoding response body: {}" for a body that is not JSON, and for a status
// outside 200–299 "{code} {reason}: {message}" with the body's
// "error"."message", else the whole body as compact JSON.
quorvane_base::Result<nlohmann::json> send_json(const quorvane_base::http::Client& client,
                                                const quorvane_base::http::Request& request);

// The request a completion sends: the address, the body and the key header
// (only where the host may receive the key); or the refusal when a cloud
// host needs a key and there is none, or the address is unusable.
quorvane_base::Result<quorvane_base::http::Request> completion_request(const UpstreamCfg& cfg,
                                                                       std::string_view system,
                                                                       const std::vector<nlohmann::json>& messages,
                                                                       const std::optional<std::string>& key);

// The model's text in a reply: Anthropic's text blocks joined, or an
// OpenAI-style first choice's content ("the model sent no text" without one).
quorvane_base::Result<std::string> answer_text(std::string_view provider, const nlohmann::json& reply);

inline constexpr std::chrono::seconds kCompletionTimeout{900};

// One completion, start to end, with the stored key (or none).
quorvane_base::Result<std::string> ai_complete(const UpstreamCfg& cfg, std::string_view system,
                                               const std::vector<nlohmann::json>& messages,
                                               const std::optional<std::string>& key,
                                               std::chrono::milliseconds timeout = kCompletionTimeout);

// ---- model lists

struct ModelList {
  nlohmann::json body;  // the provider's answer, null when it is not JSON
  bool keyed = false;   // a key is stored for the provider and endpoint
  int status = 0;
};

// The GET a model list sends. The key goes only to a host that may receive
// it: a known cloud service, this computer, or the host its account was made
// for; never to ollama.
quorvane_base::Result<quorvane_base::http::Request> models_request(std::string_view provider, std::string_view endpoint,
                                                                   const std::optional<std::string>& key);

// Asks the provider for its models: 10 s on OpenRouter, else 5 s. Fails with
// "Not an address: {}", "Only http and https addresses." or the HTTP client's
// text when nothing came back; any status is an answer.
quorvane_base::Result<ModelList> list_models(std::string_view provider, std::string_view endpoint,
                                             const std::optional<std::string>& key,
                                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// The same with the key of the account the endpoint's host gives (see
// keys::key_account_for_host), asked of `key_of` once the endpoint has been
// read as an http or https address: the one reading serves the account and
// the request.
using KeyOf = std::function<std::optional<std::string>(std::string_view account)>;
quorvane_base::Result<ModelList> list_models(std::string_view provider, std::string_view endpoint, const KeyOf& key_of,
                                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace quorvane_agent::complete
