/*
 * Runs the chat route on a loopback server, with a scripted upstream in the provider's place, and
 * checks what the engine receives, what is sent on and what is recorded. A test sets a window's
 * upstream and the script, then posts over HTTP; the route hands the rewritten request to the
 * script, which returns a call from which pieces are pulled one by one. Each relayed request ends
 * as an "agent-usage" event and a ledger line, so the tests wait for the event before they read
 * the ledger. Deliveries run on their own threads, which must be joined around the server's and
 * the runtime's stop.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "agent/tests/temp_dir.hpp"
#include "base/http_client.hpp"
#include "agent/tests/sse_line.hpp"

namespace {

using nlohmann::json;
using namespace quorvane_agent;
using Piece = BodyStream::Piece;

// A provider that answers from a script, and remembers what it was sent.
class ScriptedUpstream : public UpstreamClient {
 public:
  // One request as the route handed it over, kept even when the script then makes it fail.
  struct Posted {
    std::string url;
    std::vector<Header> headers;
    std::string body;
  };
  // What the next answers look like. A failure wins over everything else: no call is made, so head
  // and pieces go unused. With `endless` set, the pieces are ignored.
  struct Script {
    std::optional<Failure> failure;
    Head head{200, {{"content-type", "text/event-stream"}}};
    std::vector<Piece> pieces;  // the last is the end or an error
    bool endless = false;
  };

  // The threads that deliver pieces, joined before the server and its
  // runtime go: a delivery holds the server's executor until its thread ends.
  struct Deliveries {
    // Held while a delivery thread is added or the list is taken, since the route asks for pieces
    // while a test may be joining.
    std::mutex mutex;
    std::vector<std::thread> threads;
    // Loops until it finds the list empty, because a delivery can make the route ask for its next
    // piece, which adds a thread while the earlier one is being joined.
    void join() {
      for (;;) {
        std::vector<std::thread> running;
        {
          std::lock_guard lock(mutex);
          // The threads are taken out under the lock but joined after it is released: a delivery
          // that asks for the next piece needs this same mutex, so joining with it held could
          // deadlock.
          running.swap(threads);
        }
        if (running.empty()) return;
        for (auto& thread : running) thread.join();
      }
    }
  };

  // One transfer in progress. It owns a copy of the script, so a test that changes the upstream's
  // script does not disturb a call already running, and it counts as live from construction to
  // destruction.
  class ScriptedCall : public Call {
   public:
    ScriptedCall(Script script, std::shared_ptr<std::atomic<int>> live, std::shared_ptr<Deliveries> deliveries)
        : script_(std::move(script)), live_(std::move(live)), deliveries_(std::move(deliveries)) {
      ++*live_;
    }
    ~ScriptedCall() override { --*live_; }
    void next(std::function<void(Piece)> deliver) override {
      // Delivers on the caller's thread and does not advance, so the same event comes back until
      // the reader stops asking. No thread is started, so there is nothing to join.
      if (script_.endless) return deliver(Piece{Piece::Kind::data, "data: {\"choices\":[]}\n\n"});
      // Once the pieces run out an end is supplied, so a script with a single data piece still
      // finishes cleanly: the first request gets the data, the second gets the end.
      Piece piece = at_ < script_.pieces.size() ? script_.pieces[at_++] : Piece{Piece::Kind::end, ""};
      // From another thread, as a network would.
      std::lock_guard lock(deliveries_->mutex);
      // Callback and piece are moved into the thread, which therefore does not touch this call and
      // may outlive it. The lambda is mutable so that the piece can be moved out again.
      deliveries_->threads.emplace_back(
          [deliver = std::move(deliver), piece = std::move(piece)]() mutable { deliver(std::move(piece)); });
    }

   private:
    Script script_;
    std::size_t at_ = 0;
    // Shared ownership keeps the counter valid for a call that outlives the upstream that made it.
    std::shared_ptr<std::atomic<int>> live_;
    std::shared_ptr<Deliveries> deliveries_;
  };

  // Records the request and copies the script under the lock, then calls `done` on the caller's
  // thread with the lock released, so that whatever `done` does cannot block on this mutex.
  void post(std::string url, std::vector<Header> headers, std::string body, Done done) override {
    Script now;
    {
      std::lock_guard lock(mutex);
      posted.push_back({std::move(url), std::move(headers), std::move(body)});
      now = script;
    }
    if (now.failure) return done(*now.failure);
    // The braces evaluate from left to right, so the head is read before the script is moved into
    // the call.
    done(Answer{now.head, std::make_unique<ScriptedCall>(std::move(now), live_calls, deliveries)});
  }

  std::mutex mutex;
  // Not used up by a post: each new call starts again at the first piece until a test sets another
  // script.
  Script script;
  std::vector<Posted> posted;
  std::shared_ptr<std::atomic<int>> live_calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Deliveries> deliveries = std::make_shared<Deliveries>();
};

using quorvane_agent::testing::sse;

// Members are built in the order they are declared, and that order matters: `dir`, `events` and
// `scripted` exist before `shared`, which takes them, and `shared` before `token`, which it
// issues.
struct ChatRoute : ::testing::Test {
  quorvane_agent::testing::TempDir dir;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<ScriptedUpstream> scripted = std::make_shared<ScriptedUpstream>();
  // The same object that `shared` holds, so a script set here takes effect on the next request
  // through the route.
  ScriptedUpstream& upstream = *scripted;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>(events, dir / "agent/usage.jsonl", scripted);
  quorvane_base::Runtime runtime;
  std::unique_ptr<LocalServer> server;
  quorvane_base::http::Client http = quorvane_base::http::Client::create({}).value();
  std::string token = shared->token_for("main");

  ChatRoute() {
    events->attach("main");
    EXPECT_TRUE(runtime.start(2, 2));
    std::vector<Route> routes;
    // Both spellings of the path lead to the same handler; the cut-stream test uses the one
    // without "/v1". The handler captures the fixture, so the server has to stop before the
    // fixture's members go.
    for (const char* path : {"/w/{label}/v1/chat/completions", "/w/{label}/chat/completions"}) {
      routes.push_back({"POST", path,
                        [this](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                        kChatBodyLimit, openai_error(413, "The request is larger than the gateway takes (64 MiB).")});
    }
    server = LocalServer::start(runtime, std::move(routes)).value();
    // A working default for "main". Tests that need another provider, host or key call configure
    // again, which replaces it.
    configure("openai", "http://127.0.0.1:8000/v1", "sk-local-key-1234");
  }
  ~ChatRoute() override {
    // Ends running deliveries while the server they deliver to is still up.
    upstream.deliveries->join();
    server->stop();
    (void)runtime.stop();
    // Joined again because a call could still ask for a piece after the first join, and a
    // std::thread destroyed unjoined would terminate the program.
    upstream.deliveries->join();
  }

  // Sets the upstream of window "main". The fixed model and output limit are what the relay test
  // expects to find in the body sent on: "qwen3" and 2048.
  void configure(std::string provider, std::string endpoint, std::optional<std::string> key) {
    UpstreamCfg cfg;
    cfg.provider = std::move(provider);
    cfg.endpoint = std::move(endpoint);
    cfg.model = "qwen3";
    cfg.max_output = 2048;
    shared->set_upstream("main", Upstream{cfg, std::move(key)});
  }

  // Posts as the engine would. Without a bearer it uses main's token whatever the label, which is
  // how a request for another window arrives with the wrong token.
  quorvane_base::http::Response post(std::string body, std::string label = "main", std::string bearer = "") {
    if (bearer.empty()) bearer = token;
    const std::string path = "/v1/chat/completions";
    quorvane_base::http::Request request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/w/" + label + path;
    request.headers = {{"Authorization", "Bearer " + bearer}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    auto answer = http.send(request);
    // Does not stop the test: the message is built only on failure, and the caller then gets a
    // default response to compare.
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : quorvane_base::http::Response{};
  }

  // Parses one JSON value per line. A ledger file that does not exist gives an empty list, while a
  // line that is not whole JSON throws and fails the test.
  std::vector<json> ledger() const {
    std::vector<json> lines;
    std::ifstream in(shared->ledger());
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // Finds a header of the given post by its exact spelling, case included, and returns null when
  // it was not sent. The pointer refers into `posted`, so it holds only until that list changes.
  const std::string* sent_header(std::size_t call, std::string_view name) {
    for (const auto& [key, value] : upstream.posted.at(call).headers) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

TEST_F(ChatRoute, relays_a_stream_byte_for_byte_and_meters_it) {
  // Three events and the closing marker. The usage stands in the last event, whose choices are
  // empty, so metering has to read events that carry no text.
  const std::string reply = sse({{"choices", {{{"delta", {{"role", "assistant"}, {"content", ""}}}}}}}) +
                            sse({{"choices", {{{"delta", {{"content", "\xc3\xa9t\xc3\xa9"}}}}}}}) +
                            sse({{"choices", json::array()}, {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}}}}) +
                            "data: [DONE]\n\n";
  // Pieces split anywhere, inside a UTF-8 character too.
  const std::size_t cut = reply.find("\xc3\xa9") + 1;
  // The cut falls after C3, the first byte of the two-byte character C3 A9. The first piece thus
  // ends in half a character, and the second takes 7 bytes: A9 74 C3 A9 and three more.
  upstream.script.pieces = {{Piece::Kind::data, reply.substr(0, cut)}, {Piece::Kind::data, reply.substr(cut, 7)},
                            {Piece::Kind::data, reply.substr(cut + 7)}, {Piece::Kind::end, ""}};
  const std::string asked = R"({"model":"x","stream":true,"messages":[{"role":"user","content":"hi"}]})";
  const auto answer = post(asked);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(*answer.header("content-type"), "text/event-stream");
  EXPECT_EQ(answer.body, reply);

  ASSERT_TRUE(events->wait_for("agent-usage"));
  ASSERT_EQ(events->named("agent-call").size(), 1u);
  // The configured model is reported, not the "x" the engine asked for. The extra parentheses keep
  // the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(events->named("agent-call")[0].payload, (json{{"model", "qwen3"}}));
  const json record = events->named("agent-usage")[0].payload;
  // The ledger holds exactly one line, equal to the event's payload.
  EXPECT_EQ(ledger(), std::vector<json>{record});
  EXPECT_EQ(record["status"], 200);
  EXPECT_EQ(record["host"], "127.0.0.1:8000");
  EXPECT_EQ(record["prompt"], 12);
  EXPECT_EQ(record["completion"], 3);
  EXPECT_EQ(record["hasUsage"], true);
  // Response bytes count the whole relayed stream, closing marker included. Request bytes count
  // the body as the engine sent it, not the longer one that goes to the provider.
  EXPECT_EQ(record["respBytes"], reply.size());
  EXPECT_EQ(record["reqBytes"], asked.size());
  EXPECT_EQ(record["messages"], 1);
  // The key is recorded as an ellipsis and its last four characters: "sk-local-key-1234" becomes
  // "…1234".
  EXPECT_EQ(record["key"], "\u20261234");
  EXPECT_TRUE(record.contains("firstMs"));
  EXPECT_FALSE(record.contains("error"));

  ASSERT_EQ(upstream.posted.size(), 1u);
  EXPECT_EQ(upstream.posted[0].url, "http://127.0.0.1:8000/v1/chat/completions");
  // The window's token stays at the gateway; the provider sees the configured key in its place.
  EXPECT_EQ(*sent_header(0, "Authorization"), "Bearer sk-local-key-1234");
  EXPECT_EQ(*sent_header(0, "Content-Type"), "application/json");
  // Compared as parsed JSON, so the order of keys does not matter. The model is replaced, the
  // output limit added, and usage requested in the stream because metering depends on it.
  EXPECT_EQ(json::parse(upstream.posted[0].body),
            json::parse(R"({"model":"qwen3","stream":true,"stream_options":{"include_usage":true},
                            "max_tokens":2048,"messages":[{"role":"user","content":"hi"}]})"));
}

TEST_F(ChatRoute, passes_every_answer_on_as_the_provider_gave_it) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<std::string> key;
    ScriptedUpstream::Script script;
    int status;
    std::string content_type;
    std::string body;
    bool authorization_sent;
    // Unset means that the record must have no "error" field at all.
    std::optional<std::string> ledger_error;
  };
  const std::string too_many = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
  const std::string plain = R"({"choices":[{"message":{"content":"4"}}],"usage":{"prompt_tokens":5}})";
  // The LAN case has a key and yet expects no Authorization header, while the loopback and cloud
  // cases expect one. A missing Content-Type, or one with a control character, is replaced by
  // "application/json"; the others pass unchanged.
  const std::vector<Case> cases = {
      {"a plain reply", "http://127.0.0.1:8000/v1", "k",
       {std::nullopt, {200, {{"content-type", "application/json; charset=utf-8"}}}, {{Piece::Kind::data, plain}}},
       200, "application/json; charset=utf-8", plain, true, std::nullopt},
      {"429 with its body, noted as the error", "https://api.openai.com/v1", "sk-cloud",
       {std::nullopt, {429, {{"content-type", "application/json"}}}, {{Piece::Kind::data, too_many}}},
       429, "application/json", too_many, true, too_many},
      {"an HTML 502 stays HTML", "http://192.168.1.9:8000/v1", "sk-lan",
       {std::nullopt, {502, {{"content-type", "text/html"}}}, {{Piece::Kind::data, "<html>bad gateway</html>"}}},
       502, "text/html", "<html>bad gateway</html>", false, "<html>bad gateway</html>"},
      {"a Content-Type with a control character", "http://localhost:8000/v1", std::nullopt,
       {std::nullopt, {200, {{"content-type", "text/plain\x01"}}}, {{Piece::Kind::data, "{}"}}},
       200, "application/json", "{}", false, std::nullopt},
      {"no Content-Type", "http://[::1]:8000/v1", "",
       {std::nullopt, {200, {}}, {{Piece::Kind::data, "[]"}}}, 200, "application/json", "[]", true, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    configure("openai", c.endpoint, c.key);
    upstream.script = c.script;
    const auto answer = post(R"({"messages":[]})");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(*answer.header("content-type"), c.content_type);
    EXPECT_EQ(answer.body, c.body);
    // Every case posts exactly once, so the index of the case is also the index of its post.
    EXPECT_EQ(sent_header(i, "Authorization") != nullptr, c.authorization_sent);
    // Events pile up across the cases, so the wait is for i + 1 of them. It is an ASSERT because
    // at(i) below would throw without the record.
    ASSERT_TRUE(events->wait_for("agent-usage", i + 1));
    const json record = events->named("agent-usage").at(i).payload;
    EXPECT_EQ(record["status"], c.status);
    EXPECT_EQ(record.contains("error") ? std::optional<std::string>(record["error"]) : std::nullopt, c.ledger_error);
  }
  EXPECT_EQ(ledger().size(), cases.size());
}

TEST_F(ChatRoute, a_provider_out_of_reach_answers_502_and_leaves_one_line) {
  struct Case {
    std::string endpoint;
    UpstreamClient::Failure failure;
    std::string message;
  };
  // The advice about a faster model needs both a loopback host and the failure's flag set. The
  // same flag on a cloud host, or an unset flag on loopback, gives the plain message with the full
  // URL.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8000/v1", {"the server sent nothing for 1 s", true},
       "The model on this computer did not answer in time (the server sent nothing for 1 s). It may not be fast "
       "enough on this computer for this request: try a smaller or faster model, or a service on the internet, in "
       "Settings \u2192 AI Model."},
      {"https://api.deepseek.com/v1", {"the server sent nothing for 1 s", true},
       "Could not reach https://api.deepseek.com/v1/chat/completions: the server sent nothing for 1 s"},
      {"http://127.0.0.1:1/v1", {"Couldn't connect to server", false},
       "Could not reach http://127.0.0.1:1/v1/chat/completions: Couldn't connect to server"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].endpoint);
    configure("openai", cases[i].endpoint, "sk-some-key");
    upstream.script.failure = cases[i].failure;
    const auto answer = post("{}");
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(json::parse(answer.body)["error"]["message"], cases[i].message);
    ASSERT_TRUE(events->wait_for("agent-usage", i + 1));
    const json record = events->named("agent-usage").at(i).payload;
    // The record says 0 because no provider status exists; the 502 the engine gets is the
    // gateway's own.
    EXPECT_EQ(record["status"], 0);
    EXPECT_EQ(record["error"], cases[i].message);
    // Measures that were not taken are left out of the record, not written as zero.
    EXPECT_FALSE(record.contains("respBytes"));
    EXPECT_FALSE(record.contains("headersMs"));
  }
  EXPECT_EQ(ledger().size(), cases.size());
}

TEST_F(ChatRoute, refusals_leave_no_trace) {
  struct Case {
    const char* name;
    // Runs just before the case's post. What it configures stays in force for the cases after it.
    std::function<void()> arrange;
    std::string label;
    std::string body;
    int status;
  };
  // This window has a valid token but no upstream, so its request passes the token check and stops
  // at the missing configuration.
  const std::string bare = shared->token_for("bare");
  // The same broken JSON gives 503 for "bare" and 400 for "main", which shows that the
  // configuration is checked before the body is parsed. The last body is one byte over the limit.
  const std::vector<Case> cases = {
      {"a forgotten window", [] {}, "other", "{}", 401},
      {"no configuration, the body not read", [] {}, "bare", "{\"messages\":", 503},
      {"not JSON", [] {}, "main", "{\"messages\":", 400},
      {"a cloud host without a key", [&] { configure("openai", "https://api.mistral.ai/v1", std::nullopt); }, "main",
       "{}", 401},
      {"a body over 64 MiB", [&] { configure("openai", "http://127.0.0.1:8000/v1", std::nullopt); }, "main",
       std::string(kChatBodyLimit + 1, ' '), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto answer = post(c.body, c.label, c.label == "bare" ? bare : token);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(json::parse(answer.body)["error"]["type"], "quorvane_gateway");
  }
  // The absence of an event cannot be waited for, so a short pause gives a stray one time to show
  // up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(events->messages().empty());
  EXPECT_TRUE(upstream.posted.empty());
  EXPECT_FALSE(std::filesystem::exists(shared->ledger()));
}

TEST_F(ChatRoute, a_cut_stream_cuts_the_engines_reply_and_an_engine_that_leaves_still_leaves_its_line) {
  upstream.script.pieces = {{Piece::Kind::data, sse({{"choices", {{{"delta", {{"content", "par"}}}}}}})},
                            {Piece::Kind::error, "Recv failure: Connection reset by peer"}};
  quorvane_base::http::Request request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/w/main/chat/completions";
  request.headers = {{"Authorization", "Bearer " + token}};
  request.body = R"({"stream":true})";
  std::string received;
  request.on_body = [&](std::string_view piece) { return received.append(piece), true; };
  quorvane_base::http::Interrupt never;
  const auto cut = http.stream(request, never);
  // The break may reach the client as a failed transfer or as an answer marked cut; either tells
  // the engine that the reply is incomplete.
  EXPECT_TRUE(!cut || cut->cut_short);
  EXPECT_EQ(received, upstream.script.pieces[0].bytes);
  ASSERT_TRUE(events->wait_for("agent-usage"));
  EXPECT_EQ(events->named("agent-usage")[0].payload["error"], "Recv failure: Connection reset by peer");

  // The engine stops reading an endless stream and goes.
  upstream.script = {};
  upstream.script.endless = true;
  quorvane_base::http::Request leaving = request;
  std::size_t got = 0;
  // Returning false ends the transfer from the engine's side. One scripted event is 22 bytes, so
  // at least 4,546 of them pass before the count reaches 100,000.
  leaving.on_body = [&](std::string_view piece) { return (got += piece.size()) < 100'000; };
  (void)http.stream(leaving, never);
  ASSERT_TRUE(events->wait_for("agent-usage", 2));
  const json record = events->named("agent-usage")[1].payload;
  EXPECT_EQ(record["status"], 200);
  // A lower bound, since the route may have passed on more than the engine read before it left.
  EXPECT_GE(record["respBytes"].get<std::uint64_t>(), 100'000u);
  EXPECT_FALSE(record.contains("error"));
  // The count drops when the route lets go of its call, which raises no event, so it is polled for
  // up to 200 times 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && upstream.live_calls->load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(upstream.live_calls->load(), 0) << "the provider's transfer must stop with the engine";
}

}  // namespace
