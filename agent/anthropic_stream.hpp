#pragma once
// One streamed Anthropic call inside the gateway: the Turn that owns the
// call's meter and translator, and the reply body the local server pulls,
// which reads the provider's stream, translates it and ends or breaks the
// engine's answer with it.

#include <memory>
#include <mutex>
#include <string>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/shared.hpp"
#include "agent/sse_translator.hpp"
#include "agent/usage.hpp"

namespace quorvane_agent::anthropic {

class Turn {
 public:
  Turn(std::unique_ptr<Meter> meter, std::string model, std::string label, std::shared_ptr<Shared> shared);
  // An abandoned answer is still booked.
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Meters one piece of outgoing text (first output, scanner) and hands it back.
  std::string pass(std::string text);
  // The reading broke off: the record carries the HTTP client's (or the
  // translator's) words.
  void fail(std::string error);
  // Writes the call's record once: the translator's usage when the message
  // started, its error event's text unless the reading failed.
  void book();
  // The provider ended: the last text to send; a turn that ended with
  // message_stop is kept for replay first.
  std::string close();

  StreamTranslator& translator() { return translator_; }

 private:
  std::unique_ptr<Meter> meter_;
  StreamTranslator translator_;
  std::string label_;
  std::shared_ptr<Shared> shared_;
  bool failed_ = false;
};

// The engine's streamed answer: pulled by the local server, it asks the
// provider for pieces until one translates into something to send (keep-alive
// events and partial events yield nothing), breaks off on a read error or an
// oversized event, and closes the turn at the provider's end.
class StreamBody : public BodyStream, public std::enable_shared_from_this<StreamBody> {
 public:
  StreamBody(std::unique_ptr<UpstreamClient::Call> call, std::unique_ptr<Turn> turn)
      : call_(std::move(call)), turn_(std::move(turn)) {}
  ~StreamBody() override;

  void pull(std::function<void(Piece)> deliver) override;

 private:
  using Deliver = std::shared_ptr<std::function<void(Piece)>>;
  // One request for a piece. Pieces that translate into nothing ask for the
  // next one; a provider may answer during next() itself, and the asking
  // loop then goes on instead of nesting one call in another per piece.
  struct Asking {
    std::mutex mutex;  // guards returned and again
    bool returned = false;
    bool again = false;
  };
  void ask(const Deliver& deliver);
  void arrived(Piece piece, const Deliver& deliver, Asking& asking);

  std::unique_ptr<UpstreamClient::Call> call_;
  std::unique_ptr<Turn> turn_;
  bool ended_ = false;  // the provider's end was passed on; the next pull ends the body
};

}  // namespace quorvane_agent::anthropic
