#pragma once
// The provider double playing Anthropic's Messages API: POST /v1/messages and
// GET /v1/models. It checks each request as the service does (the version
// header, an x-api-key and no Authorization, the beta header exactly when
// thinking blocks are bound, the request's keys and roles, each tool result
// after its tool use, a thinking budget below the output limit) and refuses
// with the service's error body; it remembers every signed thinking block of
// a turn it finished and refuses a request that repeats that turn without the
// block byte for byte, or changes a block under one of its signatures. Replies are queued messages, answered plain or as an
// event stream as the request asks, or scripted acts of any other kind.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "provider.hpp"

namespace quorvane_fakes {

// How a queued message is streamed.
struct StreamShape {
  bool crlf = false;         // "\r\n" line ends
  std::size_t piece = 0;     // bytes per written piece (0: one piece per event); cuts fall anywhere
  bool stop = true;          // ends with message_stop
  // After this many content blocks an overloaded_error event ends the stream.
  std::optional<std::size_t> overloaded_after;
  // After this many content blocks the connection closes without the body's end.
  std::optional<std::size_t> cut_after;
};

class AnthropicRole {
 public:
  static constexpr const char* kBeta = "thinking-binding-controls-2026-08-01";

  // Answers the next Messages request with this message ({"id", "content",
  // "stop_reason", "usage", …}; "type", "role" and "model" are added).
  void reply(nlohmann::json message, StreamShape shape = {});
  // Answers the next Messages request with the service's error body.
  void error(int status, std::string type, std::string message);
  // Answers the next Messages request with this act as it stands.
  void act(ProviderAct act);

  // Takes the key as "Authorization: Bearer …" too, as newer clients send
  // it; otherwise an Authorization header is refused.
  void allow_bearer() { bearer_allowed_ = true; }

  // Installs the role on the double.
  void play_on(ProviderDouble& provider);
  // Why requests were refused, in order.
  std::vector<std::string> refusals() const;

  // The event stream of a message as the service writes it.
  static std::string events_for(const nlohmann::json& message, const StreamShape& shape, std::size_t* cut_at = nullptr);

 private:
  struct Next {
    std::optional<nlohmann::json> message;
    StreamShape shape;
    std::optional<ProviderAct> act;
  };
  std::optional<ProviderAct> answer(const ProviderRequest& request);
  std::optional<std::string> check(const ProviderRequest& request, const nlohmann::json& body, int& status,
                                   std::string& type);

  mutable std::mutex mutex_;  // guards everything below
  std::deque<Next> queue_;
  // The signed thinking of each turn the double finished, with what the
  // turn is known by when it comes back: its tool-use ids, else its text.
  struct Issued {
    std::string thinking;
    std::string signature;
    std::set<std::string> tool_ids;
    std::string text;
  };
  std::vector<Issued> issued_;
  std::vector<std::string> refusals_;
  bool bearer_allowed_ = false;  // set before the role plays
};

}  // namespace quorvane_fakes
