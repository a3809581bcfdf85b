/*
 * Drives one streamed reply from the provider to the engine. Each pull asks the provider for
 * pieces until the translator yields text, which the Turn meters on its way out. The provider's
 * end closes the Turn, which may store the turn for replay, and then books the call; read failures
 * book it at once, and the destructor books whatever was left open.
 */
#include "agent/anthropic_stream.hpp"

namespace quorvane_agent::anthropic {

Turn::Turn(std::unique_ptr<Meter> meter, std::string model, std::string label, std::shared_ptr<Shared> shared)
    : meter_(std::move(meter)), translator_(std::move(model)), label_(std::move(label)), shared_(std::move(shared)) {}

Turn::~Turn() {
  try {
    book();
  } catch (...) {
    // A record that cannot be made is lost; the answer is not.
  }
}

std::string Turn::pass(std::string text) {
  if (meter_) meter_->relay(text);
  return text;
}

void Turn::fail(std::string error) {
  failed_ = true;
  // failed_ keeps book() from replacing this error with the translator's own.
  if (meter_) meter_->set_error(std::move(error));
}

void Turn::book() {
  // Makes repeated calls harmless: close(), a failure and the destructor may each come here.
  if (!meter_ || meter_->done()) return;
  if (translator_.started()) meter_->set_usage(translator_.usage());
  if (!failed_ && translator_.error()) meter_->set_error(*translator_.error());
  meter_->finish();
}

std::string Turn::close() {
  // The last text is metered before book() finishes the record.
  std::string out = pass(translator_.finish());
  // Only a turn the provider finished is replayed: a cut or failed one has
  // thinking whose signature covers text that never came.
  if (translator_.ended_by_stop() && !translator_.blocks().empty() && shared_) {
    std::vector<nlohmann::json> blocks = translator_.take_blocks();
    std::lock_guard lock(shared_->replays().mutex);
    shared_->replays().by_label[label_].put(std::move(blocks));
  }
  book();
  return out;
}

StreamBody::~StreamBody() {
  // The turn books before the provider's transfer stops.
  turn_.reset();
  call_.reset();
}

void StreamBody::pull(std::function<void(Piece)> deliver) {
  if (ended_) return deliver(Piece{Piece::Kind::end, ""});
  ask(std::make_shared<std::function<void(Piece)>>(std::move(deliver)));
}

void StreamBody::ask(const Deliver& deliver) {
  for (;;) {
    auto asking = std::make_shared<Asking>();
    // Weak, so a waiting callback does not keep alive the body that owns the call.
    std::weak_ptr<StreamBody> self = weak_from_this();
    call_->next([self, deliver, asking](Piece piece) {
      if (auto body = self.lock()) return body->arrived(std::move(piece), deliver, *asking);
      (*deliver)(Piece{Piece::Kind::error, "the reply was dropped"});
    });
    // Either the piece came during next() and the loop goes on, or returned is set and arrived()
    // asks again itself.
    std::lock_guard lock(asking->mutex);
    asking->returned = true;
    if (!asking->again) return;
  }
}

void StreamBody::arrived(Piece piece, const Deliver& deliver, Asking& asking) {
  switch (piece.kind) {
    case Piece::Kind::data: {
      std::string text = turn_->translator().feed(piece.bytes);
      if (const auto& failure = turn_->translator().failure()) {
        turn_->fail(*failure);
        turn_->book();
        return (*deliver)(Piece{Piece::Kind::error, *failure});
      }
      if (text.empty()) {
        {
          std::lock_guard lock(asking.mutex);
          if (!asking.returned) {
            asking.again = true;
            return;
          }
        }
        return ask(deliver);
      }
      return (*deliver)(Piece{Piece::Kind::data, turn_->pass(std::move(text))});
    }
    case Piece::Kind::error:
      turn_->fail(piece.bytes);
      turn_->book();
      return (*deliver)(Piece{Piece::Kind::error, "the provider's reply broke off: " + piece.bytes});
    case Piece::Kind::end: {
      std::string out = turn_->close();
      if (out.empty()) return (*deliver)(Piece{Piece::Kind::end, ""});
      // The last text uses up this pull, so the end has to wait for the next one.
      ended_ = true;
      return (*deliver)(Piece{Piece::Kind::data, std::move(out)});
    }
  }
}

}  // namespace quorvane_agent::anthropic
