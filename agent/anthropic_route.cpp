/*
 * Translates one OpenAI-style chat request into a Messages request, posts it, and turns the answer
 * back into what the engine expects. The work is asynchronous: the callback given to the HTTP
 * client picks one of three roads, namely no answer at all, a stream handed to a StreamBody, or a
 * body gathered by Drain and translated whole. A Meter made when the head arrives travels down the
 * chosen road and must be finished there. The window's remembered turns are shared state, read
 * before the post and added to after a whole reply, both under the replays mutex.
 */
#include "agent/anthropic_route.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include "agent/anthropic_reply.hpp"
#include "agent/anthropic_request.hpp"
#include "agent/anthropic_stream.hpp"
#include "agent/sse_translator.hpp"
#include "agent/text.hpp"
#include "base/json.hpp"

namespace quorvane_agent::anthropic {

using nlohmann::json;
using Piece = BodyStream::Piece;

namespace {

// Whole milliseconds, rounded down (1.9 ms gives 1). A count below zero would wrap to a huge
// unsigned number, so it becomes 0.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// A missing key and a value that is no array both count as 0, so a request without "tools" needs
// no special case.
std::uint64_t array_size(const json& body, std::string_view key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_array() ? found->size() : 0;
}

// The media type of a Content-Type value, lower-cased, without parameters.
std::string media_type(std::string_view value) {
  // Without a ';' find gives npos and substr keeps the whole value. "Application/JSON;
  // charset=utf-8" ends up as "application/json".
  std::string type(text::trim(value.substr(0, value.find(';'))));
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

// Reads a body whole: the bytes, or the error that cut them (more than
// kMaxWholeReply is such an error too).
class Drain : public std::enable_shared_from_this<Drain> {
 public:
  struct Whole {
    std::string body;
    std::optional<std::string> error;  // the HTTP client's words
  };
  using Done = std::function<void(Whole)>;
  Drain(std::unique_ptr<UpstreamClient::Call> call, Done done) : call_(std::move(call)), done_(std::move(done)) {}

  // The callback holds a shared pointer to the Drain, which keeps it alive between pieces after
  // the caller has dropped its own.
  void start() {
    // Pieces may come during next() itself: loop rather than nest.
    for (;;) {
      auto asking = std::make_shared<Asking>();
      call_->next([self = shared_from_this(), asking](Piece piece) { self->arrived(std::move(piece), *asking); });
      // The mutex decides who asks for the next piece. If the piece came during next(), again is
      // set and this loop goes on; if not, returned is set first and arrived() calls start()
      // itself later. Just one of the two continues.
      std::lock_guard lock(asking->mutex);
      asking->returned = true;
      if (!asking->again) return;
    }
  }

 private:
  struct Asking {
    std::mutex mutex;  // guards returned and again
    bool returned = false;
    bool again = false;
  };

  void arrived(Piece piece, Asking& asking) {
    // The size is checked before appending, so body_ stays within the limit: 67108864 bytes in
    // total still fit, one more ends the reading.
    if (piece.kind == Piece::Kind::data && body_.size() + piece.bytes.size() <= kMaxWholeReply) {
      body_ += piece.bytes;
      {
        std::lock_guard lock(asking.mutex);
        if (!asking.returned) {
          asking.again = true;
          return;
        }
      }
      return start();
    }
    std::optional<std::string> error;
    if (piece.kind == Piece::Kind::error) error = std::move(piece.bytes);
    // A data piece gets this far only when it would have passed the limit.
    if (piece.kind == Piece::Kind::data) error = "the reply is larger than the gateway reads whole (64 MiB)";
    // The provider's transfer stops with the call, before the answer goes out.
    call_.reset();
    // Moved into a local so that whatever the callback captured is released when this call
    // returns, not when the Drain goes.
    Done done = std::move(done_);
    done(Whole{std::move(body_), std::move(error)});
  }

  std::unique_ptr<UpstreamClient::Call> call_;
  Done done_;
  std::string body_;
};

// Indexing by label creates the window's Replay on its first remembered turn; the lookup in
// chat_anthropic uses find and creates none.
void remember(Shared& shared, const std::string& label, std::vector<json> blocks) {
  std::lock_guard lock(shared.replays().mutex);
  shared.replays().by_label[label].put(std::move(blocks));
}

}  // namespace

void chat_anthropic(const std::shared_ptr<Shared>& shared, const std::string& label, ChatCall call,
                    std::size_t request_bytes, Respond respond) {
  const UpstreamCfg& cfg = call.upstream.cfg;
  // Only a JSON true counts; a missing "stream", null or the string "true" means a plain reply.
  // value() throws on anything but an object, hence the check before it.
  const bool stream = call.body.is_object() && call.body.value("stream", json()) == true;
  json translated;
  {
    // The lock covers the translation because replay refers into the shared map, where another
    // call could change it. It is released before any network work.
    std::lock_guard lock(shared->replays().mutex);
    static const Replay empty;
    const auto found = shared->replays().by_label.find(label);
    const Replay& replay = found == shared->replays().by_label.end() ? empty : found->second;
    const std::uint64_t limit = asked_max_tokens(call.body, UpstreamCfg::output_ceiling(cfg));
    translated = to_messages_request(call.body, cfg.model, cfg.effort, limit, replay);
  }
  // Counted on the translated request, so the sizes are those the provider sees, while
  // request_bytes stays the engine's own.
  const RequestSummary summary{request_bytes, array_size(translated, "messages"), array_size(translated, "tools")};
  const std::string fingerprint = key_fingerprint(call.upstream.key);
  shared->events()->to_window(label, "agent-call", json{{"model", cfg.model}});

  std::vector<Header> headers = {{"anthropic-version", "2023-06-01"}};
  if (uses_binding(translated)) headers.emplace_back("anthropic-beta", std::string(kBindingBeta));
  headers.emplace_back("Content-Type", "application/json");
  if (call.upstream.key && key_allowed(call.url)) headers.emplace_back("x-api-key", *call.upstream.key);
  const auto start = std::chrono::steady_clock::now();
  // The replace handler swaps invalid UTF-8 for the replacement character; the default one would
  // throw on it.
  std::string body = translated.dump(-1, ' ', false, json::error_handler_t::replace);

  // cfg refers into call, which is gone once this function returns, so the callback keeps its own
  // copies. The url copy must also be made before call.url is moved into post().
  auto done = [shared, label, model = cfg.model, url = call.url, summary, fingerprint, start, stream,
               respond](std::variant<UpstreamClient::Answer, UpstreamClient::Failure> outcome) {
    if (auto* failure = std::get_if<UpstreamClient::Failure>(&outcome)) {
      // No HTTP answer exists here, so there is no Meter: the ledger record is written directly,
      // with status 0, and the engine gets a 502.
      const std::string text = upstream_failed(url, failure->timed_out, failure->text);
      shared->record_usage(label, ledger_record(model, url, 0, ms_since(start), summary, std::nullopt, fingerprint, text));
      return respond(openai_error(502, text));
    }
    auto& answer = std::get<UpstreamClient::Answer>(outcome);
    const int status = answer.head.status;
    // Made when the head is in, so ms_since(start) is the wait for the head. Drain's callback is a
    // std::function, which must be copyable, so the Meter goes there in a shared_ptr.
    auto meter = std::make_unique<Meter>(shared, label, model, url, static_cast<std::uint16_t>(status), start,
                                         ms_since(start), summary, fingerprint);
    std::string type;
    for (const auto& [name, value] : answer.head.headers) {
      if (name == "content-type") {
        type = media_type(value);
        break;
      }
    }
    // A success without a Content-Type is still taken as a stream; only "application/json" sends a
    // stream request down the whole-reply road.
    if (status < 400 && stream && type != "application/json") {
      auto turn = std::make_unique<Turn>(std::move(meter), model, label, shared);
      auto body = std::make_shared<StreamBody>(std::move(answer.call), std::move(turn));
      return respond(Reply{status, "text/event-stream", "", std::move(body)});
    }
    // Errors and plain replies are read whole. So is a JSON reply to a stream
    // request (a proxy that ignored "stream"): the engine, waiting for events,
    // gets it as the chunks of a stream instead of an empty one.
    auto drain = std::make_shared<Drain>(
        std::move(answer.call), [shared, label, model, status, stream, respond,
                                 meter = std::shared_ptr<Meter>(std::move(meter))](Drain::Whole whole) {
          // Tested before whole.error, so a broken error body keeps the provider's status instead
          // of turning into a 502.
          if (status >= 400) {
            // An error body that broke off still says what it can.
            std::string text = error_to_openai(whole.error ? std::string() : whole.body);
            meter->set_error(text);
            meter->scanner().feed(text);
            meter->finish();
            return respond(json_reply(status, std::move(text)));
          }
          if (whole.error) {
            // A reply cut short is no answer: the engine is told so instead
            // of getting an empty completion as if the model had said nothing.
            const std::string text = "The provider's reply broke off: " + *whole.error;
            meter->set_error(text);
            meter->finish();
            return respond(openai_error(502, text));
          }
          auto parsed = quorvane_base::parse_json(whole.body);
          // A body that does not parse becomes a null JSON value, and the translation runs on
          // that.
          const json reply = parsed ? std::move(*parsed) : json();
          Completion completion = message_to_completion(reply, model);
          // Stored before the engine is answered, so its next request already finds this turn.
          remember(*shared, label, std::move(completion.blocks));
          std::string text = stream ? reply_as_chunks(reply, model)
                                    : completion.completion.dump(-1, ' ', false, json::error_handler_t::replace);
          // Nothing goes out until the reply is complete, so the first output is timed at this
          // point.
          meter->set_first_ms(meter->elapsed_ms());
          meter->scanner().feed(text);
          meter->finish();
          if (stream) return respond(Reply{status, "text/event-stream", std::move(text), nullptr});
          respond(json_reply(status, std::move(text)));
        });
    drain->start();
  };
  if (!shared->http()) return respond(openai_error(500, "The gateway has no way to reach a provider."));
  shared->http()->post(std::move(call.url), std::move(headers), std::move(body), std::move(done));
}

}  // namespace quorvane_agent::anthropic
