#include "agent/gateway.hpp"

#include <array>
#include <chrono>
#include <fmt/format.h>
#include <mutex>
#include <utility>

#include "agent/anthropic_route.hpp"
#include "agent/text.hpp"
#include "base/json.hpp"

namespace quorvane_agent {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 3> kLocalHosts = {"[::1]", "localhost", "127.0.0.1"};
// The public API host of each cloud service a key may be sent to.
constexpr std::array<std::string_view, 12> kCloudHosts = {
    "api.openai.com",                     // OpenAI
    "api.anthropic.com",                  // Anthropic
    "openrouter.ai",                      // OpenRouter
    "api.groq.com",                       // Groq
    "api.mistral.ai",                     // Mistral AI
    "api.deepseek.com",                   // DeepSeek
    "api.moonshot.ai",                    // Moonshot AI, international
    "api.moonshot.cn",                    // Moonshot AI, China
    "open.bigmodel.cn",                   // Zhipu AI BigModel
    "dashscope.aliyuncs.com",             // Alibaba Cloud DashScope, mainland
    "dashscope-intl.aliyuncs.com",        // Alibaba Cloud DashScope, international
    "generativelanguage.googleapis.com",  // Google Gemini API
};

bool is_cloud(std::string_view host) {
  for (const auto cloud : kCloudHosts) {
    if (host == cloud) return true;
  }
  return false;
}

std::optional<std::uint64_t> nonnegative(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t array_size(const json& body, std::string_view key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_array() ? found->size() : 0;
}

}  // namespace

std::string endpoint_host(std::string_view address) {
  const auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view host = address.substr(scheme + 3);
  host = host.substr(0, host.find('/'));
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.find_first_not_of("0123456789") == std::string_view::npos) host = host.substr(0, colon);
  }
  return std::string(host);
}

bool key_allowed(std::string_view address) {
  const std::string host = endpoint_host(address);
  for (const auto local : kLocalHosts) {
    if (host == local) return true;
  }
  return is_cloud(host);
}

std::optional<std::string> needs_key(std::string_view address, const std::optional<std::string>& key) {
  if (key && !key->empty()) return std::nullopt;
  std::string host = endpoint_host(address);
  if (!is_cloud(host)) return std::nullopt;
  return host;
}

std::optional<std::string> refuse_without_key(std::string_view address, const std::optional<std::string>& key) {
  const auto host = needs_key(address, key);
  if (!host) return std::nullopt;
  return no_key_english(*host);
}

std::string no_key_english(std::string_view name) {
  return fmt::format("{} needs an API key \u2014 add it in Settings \u2192 AI Model. Nothing was sent.", name);
}

std::string coded(std::string_view code, std::string_view detail, std::string_view text) {
  return fmt::format("[quorvane:{} {}] {}", code, detail, text);
}

RequestSummary prepare_request(json& body, std::string_view model, const std::optional<std::string>& effort,
                               const std::optional<std::string>& effort_field, std::uint64_t ceiling) {
  if (!body.is_object()) return {};
  body["model"] = std::string(model);
  if (effort && !effort->empty()) {
    if (effort_field && *effort_field == "reasoning") {
      body["reasoning"] = json{{"effort", *effort}};
    } else {
      body["reasoning_effort"] = *effort;
    }
  }
  if (const auto stream = body.find("stream"); stream != body.end() && *stream == true) {
    json& options = body["stream_options"];  // inserted as null when missing
    if (options.is_null()) options = json::object();
    if (options.is_object()) options["include_usage"] = true;
  }
  for (const char* key : {"max_tokens", "max_completion_tokens"}) {
    if (const auto found = body.find(key); found != body.end()) {
      if (const auto asked = nonnegative(*found)) *found = std::min(*asked, ceiling);
    }
  }
  if (!body.contains("max_tokens") && !body.contains("max_completion_tokens")) body["max_tokens"] = ceiling;
  return RequestSummary{0, array_size(body, "messages"), array_size(body, "tools")};
}

std::uint64_t asked_max_tokens(const json& body, std::uint64_t ceiling) {
  if (body.is_object()) {
    for (const char* key : {"max_tokens", "max_completion_tokens"}) {
      if (const auto found = body.find(key); found != body.end()) {
        if (const auto asked = nonnegative(*found)) return std::min(*asked, ceiling);
      }
    }
  }
  return ceiling;
}

std::string upstream_failed(std::string_view address, bool timed_out, std::string_view error_text) {
  const std::string host = endpoint_host(address);
  const bool here = host == "[::1]" || host == "localhost" || host == "127.0.0.1" || host.ends_with(".localhost");
  if (timed_out && here) {
    return fmt::format(
        "The model on this computer did not answer in time ({}). It may not be fast enough on this computer for "
        "this request: try a smaller or faster model, or a service on the internet, in Settings \u2192 AI Model.",
        error_text);
  }
  return fmt::format("Could not reach {}: {}", address, error_text);
}

Reply openai_error(int status, std::string_view text) {
  // "message" before "type", as the body has always been written.
  const nlohmann::ordered_json body = {{"error", {{"message", std::string(text)}, {"type", "quorvane_gateway"}}}};
  return Reply{status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace), nullptr};
}

Reply json_reply(int status, std::string text) { return Reply{status, "application/json", std::move(text), nullptr}; }

std::variant<Reply, ChatCall> chat_preflight(const Shared& shared, const ServerRequest& request) {
  if (!shared.authorized_for(request.label, request.headers)) return openai_error(401, "not authorized");
  auto upstream = shared.upstream(request.label);
  if (!upstream) return openai_error(503, "No model is configured (Settings \u2192 AI Model).");
  auto url = Upstream::chat_url(*upstream);
  if (!url) return openai_error(400, url.error().message);
  auto body = quorvane_base::parse_json(request.body);
  if (!body) return openai_error(400, fmt::format("bad request body: {}", body.error().message));
  if (auto refusal = refuse_without_key(*url, upstream->key)) return openai_error(401, *refusal);
  return ChatCall{std::move(*upstream), std::move(*url), std::move(*body)};
}

namespace {

bool printable_type(std::string_view value) {
  for (const char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Meters a piece passed on to the engine: data is counted and scanned; at
// the end of an answer whose status is an error its body is the error; an
// end or a cut writes the record.
void meter_passed(Meter& meter, int status, BodyStream::Piece::Kind kind, std::string_view bytes) {
  switch (kind) {
    case BodyStream::Piece::Kind::data:
      meter.relay(bytes);
      break;
    case BodyStream::Piece::Kind::end:
      if (status >= 400) meter.set_error(text::lossy_utf8(meter.scanner().buffer()));
      meter.finish();
      break;
    case BodyStream::Piece::Kind::error:
      meter.set_error(std::string(bytes));
      meter.finish();
      break;
  }
}

// The provider's body passed on as it comes, each piece metered first.
class Relay : public BodyStream, public std::enable_shared_from_this<Relay> {
 public:
  // `early`: the body's bytes that came with the head; `ending`: its end or
  // error, when that came too. Both are passed on first.
  Relay(std::unique_ptr<UpstreamClient::Call> call, std::unique_ptr<Meter> meter, int status, std::string early,
        std::optional<Piece> ending)
      : call_(std::move(call)), meter_(std::move(meter)), status_(status), early_(std::move(early)),
        ending_(std::move(ending)) {}
  // Dropped unfinished (the engine stopped reading): the meter still
  // writes its record, and the provider's transfer stops.
  ~Relay() override {
    std::lock_guard lock(mutex_);
    meter_.reset();
    call_.reset();
  }

  void pull(std::function<void(Piece)> deliver) override {
    if (!early_.empty() || ending_) {
      Piece piece = !early_.empty() ? Piece{Piece::Kind::data, std::exchange(early_, {})} : std::move(*ending_);
      if (piece.kind != Piece::Kind::data) ending_.reset();
      passed(piece);
      return deliver(std::move(piece));
    }
    // The call answers from its own thread, possibly after the relay went:
    // it keeps a weak hold only.
    std::weak_ptr<Relay> self = weak_from_this();
    call_->next([self, deliver = std::move(deliver)](Piece piece) {
      if (auto relay = self.lock()) relay->passed(piece);
      deliver(std::move(piece));
    });
  }

 private:
  void passed(const Piece& piece) {
    std::lock_guard lock(mutex_);
    if (meter_) meter_passed(*meter_, status_, piece.kind, piece.bytes);
  }

  std::mutex mutex_;  // guards meter_ and call_ against a piece arriving as the relay goes
  std::unique_ptr<UpstreamClient::Call> call_;
  std::unique_ptr<Meter> meter_;
  int status_;
  std::string early_;  // pull() alone touches these two
  std::optional<Piece> ending_;
};

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

namespace {

BodyStream::Piece relayed(quorvane_base::http::Exchange::Piece piece) {
  using Kind = quorvane_base::http::Exchange::Piece::Kind;
  const auto kind = piece.kind == Kind::data  ? BodyStream::Piece::Kind::data
                    : piece.kind == Kind::end ? BodyStream::Piece::Kind::end
                                              : BodyStream::Piece::Kind::error;
  return BodyStream::Piece{kind, std::move(piece.bytes)};
}

class HttpCall : public UpstreamClient::Call {
 public:
  explicit HttpCall(std::unique_ptr<quorvane_base::http::Exchange> exchange) : exchange_(std::move(exchange)) {}
  void next(std::function<void(BodyStream::Piece)> deliver) override {
    exchange_->next([deliver = std::move(deliver)](quorvane_base::http::Exchange::Piece piece) {
      deliver(relayed(std::move(piece)));
    });
  }
  std::optional<BodyStream::Piece> ready() override {
    auto piece = exchange_->ready();
    if (!piece) return std::nullopt;
    return relayed(std::move(*piece));
  }

 private:
  std::unique_ptr<quorvane_base::http::Exchange> exchange_;
};

}  // namespace

void HttpUpstream::post(std::string url, std::vector<Header> headers, std::string body, Done done) {
  quorvane_base::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  for (auto& [name, value] : headers) request.headers.push_back({std::move(name), std::move(value)});
  request.body = std::move(body);
  client_.exchange(runtime_, std::move(request),
                   [done = std::move(done)](std::variant<quorvane_base::http::ExchangeHead, quorvane_base::http::ExchangeFailure> outcome) {
                     if (auto* failure = std::get_if<quorvane_base::http::ExchangeFailure>(&outcome)) {
                       return done(Failure{std::move(failure->text), failure->timed_out});
                     }
                     auto& head = std::get<quorvane_base::http::ExchangeHead>(outcome);
                     Head relayed{head.status, {}};
                     for (auto& header : head.headers) relayed.headers.emplace_back(std::move(header.name), std::move(header.value));
                     done(Answer{std::move(relayed), std::make_unique<HttpCall>(std::move(head.body))});
                   });
}

void chat_route(const std::shared_ptr<Shared>& shared, ServerRequest request, Respond respond) {
  auto checked = chat_preflight(*shared, request);
  if (auto* refusal = std::get_if<Reply>(&checked)) return respond(std::move(*refusal));
  ChatCall call = std::move(std::get<ChatCall>(checked));
  const UpstreamCfg& cfg = call.upstream.cfg;
  if (cfg.provider == "anthropic") {
    return anthropic::chat_anthropic(shared, request.label, std::move(call), request.body.size(), std::move(respond));
  }

  RequestSummary summary = prepare_request(call.body, cfg.model, cfg.effort, cfg.effort_field, UpstreamCfg::output_ceiling(cfg));
  summary.req_bytes = request.body.size();
  std::string fingerprint = key_fingerprint(call.upstream.key);
  shared->events()->to_window(request.label, "agent-call", json{{"model", cfg.model}});

  std::vector<Header> headers = {{"Content-Type", "application/json"}};
  if (call.upstream.key && key_allowed(call.url)) headers.emplace_back("Authorization", "Bearer " + *call.upstream.key);
  const auto start = std::chrono::steady_clock::now();
  std::string body = call.body.dump(-1, ' ', false, json::error_handler_t::replace);

  auto done = [shared, label = request.label, model = cfg.model, url = call.url, summary, fingerprint, start,
               respond](std::variant<UpstreamClient::Answer, UpstreamClient::Failure> outcome) {
    if (auto* failure = std::get_if<UpstreamClient::Failure>(&outcome)) {
      const std::string text = upstream_failed(url, failure->timed_out, failure->text);
      shared->record_usage(label, ledger_record(model, url, 0, ms_since(start), summary, std::nullopt, fingerprint, text));
      return respond(openai_error(502, text));
    }
    auto& answer = std::get<UpstreamClient::Answer>(outcome);
    const int status = answer.head.status;
    auto meter = std::make_unique<Meter>(shared, label, model, url, static_cast<std::uint16_t>(status), start,
                                         ms_since(start), summary, fingerprint);
    std::string type = "application/json";
    for (const auto& [name, value] : answer.head.headers) {
      if (name == "content-type") {
        if (printable_type(value)) type = value;
        break;
      }
    }
    // An answer that came whole with its head is metered and answered as
    // one reply, so the engine is woken once rather than for its head, its
    // body and its end. Otherwise what came is the stream's first piece.
    std::string early;
    std::optional<BodyStream::Piece> ending;
    while (auto piece = answer.call->ready()) {
      if (piece->kind != BodyStream::Piece::Kind::data) {
        ending = std::move(*piece);
        break;
      }
      if (early.empty()) {
        early = std::move(piece->bytes);
      } else {
        early += piece->bytes;
      }
    }
    if (ending && ending->kind == BodyStream::Piece::Kind::end) {
      meter_passed(*meter, status, BodyStream::Piece::Kind::data, early);
      meter_passed(*meter, status, BodyStream::Piece::Kind::end, "");
      return respond(Reply{status, std::move(type), std::move(early), nullptr});
    }
    auto relay = std::make_shared<Relay>(std::move(answer.call), std::move(meter), status, std::move(early),
                                         std::move(ending));
    respond(Reply{status, std::move(type), "", std::move(relay)});
  };
  if (!shared->http()) return respond(openai_error(500, "The gateway has no way to reach a provider."));
  shared->http()->post(std::move(call.url), std::move(headers), std::move(body), std::move(done));
}

Reply models_route(const Shared& shared, const ServerRequest& request) {
  if (!shared.authorized_for(request.label, request.headers)) return openai_error(401, "not authorized");
  const auto upstream = shared.upstream(request.label);
  const std::string id = upstream ? upstream->cfg.model : "none";
  const std::uint32_t window = upstream && upstream->cfg.context_limit ? *upstream->cfg.context_limit : 64000;
  const json body = {
      {"data", json::array({json{{"context_window", window}, {"id", id}, {"object", "model"}, {"owned_by", "quorvane"}}})},
      {"object", "list"},
  };
  return json_reply(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace quorvane_agent
