#pragma once
// The gateway's chat and model-list routes and the small policies they apply:
// which stored key may go to which host, when a call is refused for want of
// a key, how an OpenAI-style request body is adjusted, and the status and
// body each failure gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent/local_server.hpp"
#include "agent/shared.hpp"
#include "agent/usage.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"

namespace quorvane_agent {

// The largest request body the chat routes take: long conversations with
// images run to tens of megabytes.
inline constexpr std::size_t kChatBodyLimit = 64 * 1024 * 1024;

// The host part of an address: after "://", up to the first "/", without a
// port of digits ("" when there is no "://").
std::string endpoint_host(std::string_view address);
// The host may receive a stored key: this computer or a known cloud service
// (compared exactly).
bool key_allowed(std::string_view address);
// The host, when it is a cloud service and the key is absent or empty.
std::optional<std::string> needs_key(std::string_view address, const std::optional<std::string>& key);
// no_key_english of the host when it is a cloud service and there is no
// non-empty key; otherwise nothing.
std::optional<std::string> refuse_without_key(std::string_view address, const std::optional<std::string>& key);
std::string no_key_english(std::string_view name);
// "[quorvane:{code} {detail}] {text}"
std::string coded(std::string_view code, std::string_view detail, std::string_view text);

// Sets the model, the effort, include_usage for streams and the output
// limit in an OpenAI-style body (an object; anything else is left as it is)
// and counts its messages and tools. req_bytes is left 0 for the caller.
RequestSummary prepare_request(nlohmann::json& body, std::string_view model, const std::optional<std::string>& effort,
                               const std::optional<std::string>& effort_field, std::uint64_t ceiling);
// max_tokens, else max_completion_tokens, each held to the ceiling; else the ceiling.
std::uint64_t asked_max_tokens(const nlohmann::json& body, std::uint64_t ceiling);
// What the engine is told when the provider cannot be reached.
std::string upstream_failed(std::string_view address, bool timed_out, std::string_view error_text);

// {"error":{"message":text,"type":"quorvane_gateway"}} as JSON with the status.
Reply openai_error(int status, std::string_view text);
Reply json_reply(int status, std::string text);

// The checks a chat request passes before anything goes out, in order: the
// window's token (401), its configuration (503), its chat address (400), a
// body that is JSON (400) and a key where the host needs one (401).
struct ChatCall {
  Upstream upstream;
  std::string url;
  nlohmann::json body;
};
std::variant<Reply, ChatCall> chat_preflight(const Shared& shared, const ServerRequest& request);

// How the chat route reaches a provider: a POST whose answer comes as its
// head, then its body piece by piece as the route asks for it, so a slow
// engine holds the provider back. Dropping a Call stops its transfer.
class UpstreamClient {
 public:
  struct Head {
    int status = 0;
    std::vector<Header> headers;  // names lower-cased
  };
  struct Failure {
    std::string text;  // the HTTP client's own words
    bool timed_out = false;
  };
  class Call {
   public:
    virtual ~Call() = default;
    // The next piece of the body, its end, or the error that cut it.
    virtual void next(std::function<void(BodyStream::Piece)> deliver) = 0;
    // The next piece when it has already come, without waiting; nothing when
    // it has not (or the client cannot tell). Asked within `done`, it shows
    // an answer that came whole with its head.
    virtual std::optional<BodyStream::Piece> ready() { return std::nullopt; }
  };
  struct Answer {
    Head head;
    std::unique_ptr<Call> call;
  };
  using Done = std::function<void(std::variant<Answer, Failure>)>;

  virtual ~UpstreamClient() = default;
  // Sends; `done` is called once, from any thread, when the head arrived or
  // the call failed before it.
  virtual void post(std::string url, std::vector<Header> headers, std::string body, Done done) = 0;
};

// The providers reached through the program's HTTP client, its exchanges
// run on `runtime` (which must outlive it).
class HttpUpstream : public UpstreamClient {
 public:
  HttpUpstream(quorvane_base::http::Client client, quorvane_base::Runtime& runtime)
      : client_(std::move(client)), runtime_(runtime) {}
  void post(std::string url, std::vector<Header> headers, std::string body, Done done) override;

 private:
  quorvane_base::http::Client client_;
  quorvane_base::Runtime& runtime_;
};

// POST "/w/{label}/v1/chat/completions" and "/w/{label}/chat/completions".
// Answers through `respond`: a refusal, or the provider's status, Content-Type
// and body relayed piece by piece as they come, metered into the ledger.
// Providers are reached through the state's `http`.
void chat_route(const std::shared_ptr<Shared>& shared, ServerRequest request, Respond respond);

// GET "/w/{label}/v1/models" and "/w/{label}/models": the window's model.
Reply models_route(const Shared& shared, const ServerRequest& request);

}  // namespace quorvane_agent
