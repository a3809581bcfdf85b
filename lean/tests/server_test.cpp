/*
 * Exercises the Lean server client at three levels. The Server tests start a child process, the
 * fake `lake`, through FakeProject, and check what a request returns or what the fake logged as
 * received. The Routing tests feed message bodies to the quick pass and compare its route with the
 * one the whole JSON reading gives. The OutputReader test runs reader and router together over a
 * pipe, without a child process, and looks at the ServerState they leave behind. Many error cases
 * compare exact texts, so rewording an error in the client means changing it here too.
 */
#include "lean/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "base/child_process.hpp"
#include "base/json.hpp"
#include "lean/lsp.hpp"
#include "lean/server_impl.hpp"
#include "lean/server_route.hpp"
#include "lean/tests/fake_server.hpp"
#include "lean/toolchain.hpp"

namespace quorvane_lean::server {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;
using testing::FakeProject;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Signal 0 delivers nothing and only asks whether the pid exists. ESRCH is required because kill
// also fails with EPERM for a process that is there but may not be signalled. A child that has
// ended but was not waited for still exists, so true also means it was reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A document the fake knows, so that goal questions have something to answer.
json open_document(const std::string& uri, const std::string& text) {
  return lsp::notification("textDocument/didOpen",
                           {{"textDocument", {{"languageId", "lean"}, {"text", text}, {"uri", uri}, {"version", 1}}}});
}

// Folds success and failure into one string, so that a table can expect either. A result comes out
// as compact JSON with sorted keys, where a text keeps its quotes and an absent value reads
// "null"; an error comes out as its bare text.
std::string result_text(const ServerResult<json>& result) {
  return result ? result->dump() : result.error().text();
}

TEST(FileUri, escapes_every_byte_but_the_unreserved_ones) {
  // Escaping works on UTF-8 bytes, not on characters: the one letter C3 BC becomes %C3%BC. The
  // slashes between folders stay as they are.
  EXPECT_EQ(file_uri("/tmp/a b/\xC3\xBC.lean"), "file:///tmp/a%20b/%C3%BC.lean");
  EXPECT_EQ(file_uri("/x/A-z_0.9~"), "file:///x/A-z_0.9~");
  EXPECT_EQ(file_uri("/x/a:b#c?d%e"), "file:///x/a%3Ab%23c%3Fd%25e");
  // A lone FF is not valid UTF-8. It is expected as the replacement character U+FFFD, whose bytes
  // are EF BF BD, and not as %FF.
  EXPECT_EQ(file_uri("/x/\xFF"), "file:///x/%EF%BF%BD");
}

TEST(Server, starts_in_the_project_with_the_search_path_and_initialises) {
  FakeProject project;
  auto server = project.start();
  EXPECT_TRUE(server->is_running());
  EXPECT_EQ(server->toolchain(), "leanprover/lean4:v4.35.0");

  const auto starts = project.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], json::array({"serve"}));
  EXPECT_EQ(starts[0]["cwd"], project.root().string());
  EXPECT_EQ(starts[0]["PATH"], toolchain::search_path(*project.options().environment));

  // `initialized` is a notification and gets no answer, so start() can return before the fake has
  // logged it. Reading the log without this wait would be a race.
  ASSERT_TRUE(eventually([&] { return project.log().size() >= 3; }));
  const auto log = project.log();
  const std::string uri = file_uri(project.root());
  // Both sides are parsed JSON, so the order of keys does not matter. The processId is this test's
  // own pid, because the client runs inside the test process.
  EXPECT_EQ(log[1]["received"],
            json::parse(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{)"
                        R"("capabilities":{"lean":{"rpcWireFormat":"v1","silentDiagnosticSupport":true},)"
                        R"("textDocument":{"publishDiagnostics":{"relatedInformation":true}}},)"
                        R"("processId":)" + std::to_string(::getpid()) + R"(,"rootUri":")" + uri +
                        R"(","workspaceFolders":[{"name":"pack","uri":")" + uri + R"("}]}})"));
  EXPECT_EQ(log[2]["received"], json::parse(R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
}

TEST(Server, names_an_unknown_toolchain_when_the_project_has_none) {
  FakeProject project;
  // The file has to go before start(), which still succeeds without it: a missing version changes
  // the reported name and is no reason to refuse.
  std::filesystem::remove(project.root() / "lean-toolchain");
  EXPECT_EQ(project.start()->toolchain(), "unknown toolchain");
}

TEST(Server, matches_answers_to_requests_by_id_whatever_their_order) {
  FakeProject project;
  auto server = project.start("reverse");
  const std::string uri = file_uri(project.root() / "A.lean");
  ASSERT_TRUE(server->send(open_document(uri, "a\nb\nc\n")));
  // The fake holds the first answer until the second question, then answers
  // both, the second first.
  std::string first;
  std::string second;
  // Each thread writes to a string of its own, and both strings are read only after the joins, so
  // no lock is needed.
  auto ask = [&](int line, std::string& into) {
    into = result_text(server->request(
        "$/lean/plainGoal", {{"position", {{"character", 1}, {"line", line}}}, {"textDocument", {{"uri", uri}}}}, 5s));
  };
  // Two threads are needed because request() blocks: a single one would wait for an answer the
  // fake holds back until the second question, and time out. Which thread asks first is left open;
  // each answer names the line asked for, so a mix-up shows in either order.
  std::thread one(ask, 0, std::ref(first));
  std::thread two(ask, 2, std::ref(second));
  one.join();
  two.join();
  EXPECT_THAT(first, ::testing::HasSubstr("line 0, character 1"));
  EXPECT_THAT(second, ::testing::HasSubstr("line 2, character 1"));
}

TEST(Server, answers_its_result_or_the_servers_error) {
  FakeProject project;
  auto server = project.start();
  struct Case {
    const char* name;
    json message;  // what the fake answers, with the request's id
    std::string expected;
  };
  // An answer with neither member counts as a null result and not as a failure. The error's
  // message is quoted only when it is text; the number 5 or an error that is a bare string gives
  // "unknown error".
  const std::vector<Case> cases = {
      {"result", {{"result", {{"a", 1}}}}, R"({"a":1})"},
      {"neither result nor error", json::object(), "null"},
      {"error with a message", {{"error", {{"code", 1}, {"message", "bad"}}}},
       "the Lean server answered fake/reply with an error: bad"},
      {"error without a text message", {{"error", {{"code", 1}, {"message", 5}}}},
       "the Lean server answered fake/reply with an error: unknown error"},
      {"error that is not an object", {{"error", "boom"}},
       "the Lean server answered fake/reply with an error: unknown error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_text(server->request("fake/reply", {{"message", c.message}}, 5s)), c.expected) << c.name;
  }
  // An error answer concerns its one request and must not close the connection.
  EXPECT_TRUE(server->is_running());
}

TEST(Server, drops_answers_it_cannot_match_and_the_request_times_out) {
  FakeProject project;
  auto server = project.start();
  // A negative number, a text, a fraction and, for the null entry, no id at all: none of them can
  // be the id of a waiting request.
  for (const json& id : {json(-1), json("x"), json(1.5), json()}) {
    json stray = {{"jsonrpc", "2.0"}, {"result", 1}};
    if (!id.is_null()) stray["id"] = id;
    // With `raw` the fake sends the message as it stands, without putting in the request's id.
    // Each of the four rounds has to run into its timeout, so that is kept short; 150ms appears as
    // 0.15 s in the error.
    EXPECT_EQ(result_text(server->request("fake/reply", {{"message", stray}, {"raw", true}}, 150ms)),
              "the Lean server did not answer fake/reply within 0.15 s")
        << id.dump();
  }
  // The server goes on answering.
  EXPECT_EQ(result_text(server->request("fake/reply", {{"message", {{"result", 2}}}}, 5s)), "2");
}

TEST(Server, answers_the_servers_own_requests_with_null) {
  FakeProject project;
  // The fake answers `initialize` only after both of its questions were answered.
  auto server = project.start("server-requests");
  std::vector<json> answers;
  // What the client sends of its own accord carries a method, so a received message without one is
  // an answer to the fake. No wait is needed: start() returns after the fake has seen both
  // answers.
  for (const auto& entry : project.log()) {
    if (entry.contains("received") && !entry["received"].contains("method")) answers.push_back(entry["received"]);
  }
  // The id goes back with the type it came in, the number 7 as a number and "seven" as a text.
  EXPECT_EQ(answers, (std::vector<json>{json::parse(R"({"id":7,"jsonrpc":"2.0","result":null})"),
                                        json::parse(R"({"id":"seven","jsonrpc":"2.0","result":null})")}));
}

TEST(Server, ignores_publications_it_cannot_read_and_keeps_working) {
  FakeProject project;
  auto server = project.start();
  // In turn: a uri that is not text, diagnostics that are not a list, progress that names no
  // document, and a body that is valid JSON but not an object. Each can be framed and parsed, so
  // none is a reason to close.
  const json odd = json::array({
      {{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", 5}, {"diagnostics", json::array()}}}},
      {{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", "file:///x"}, {"diagnostics", 1}}}},
      {{"jsonrpc", "2.0"}, {"method", "$/lean/fileProgress"}, {"params", {{"processing", json::array()}}}},
      json::array({1, 2}),
  });
  EXPECT_EQ(result_text(server->request("fake/notify", {{"messages", odd}}, 5s)), "null");
  EXPECT_TRUE(server->is_running());
}

TEST(Server, a_server_that_ends_fails_every_request_with_its_last_lines) {
  FakeProject project;
  auto server = project.start();
  json lines = json::array();
  for (int i = 1; i <= 25; ++i) lines.push_back("line " + std::to_string(i));
  std::string tail = "line 6";
  for (int i = 7; i <= 25; ++i) tail += "\nline " + std::to_string(i);

  // The request is still waiting when the process exits. It fails with the reason for the closing
  // and the stderr tail, long before its 5 s are over.
  EXPECT_EQ(result_text(server->request("fake/stderr", {{"lines", lines}, {"exit", 1}}, 5s)),
            "the Lean server stopped: the server closed its output: " + tail);
  EXPECT_FALSE(server->is_running());
  // Later requests fail too, at their write or at once.
  EXPECT_THAT(result_text(server->request("fake/reply", {{"message", json::object()}}, 5s)),
              StartsWith("the Lean server stopped: "));
  // Once the process has let go of its input, writing fails (the kernel may
  // release the input a moment after the output), and does not end this one.
  EXPECT_TRUE(eventually([&] { return !server->send(lsp::notification("exit", nullptr)).ok(); }));
}

TEST(Server, a_frame_it_cannot_read_closes_the_server) {
  FakeProject project;
  auto server = project.start("bad-frame");
  const std::string uri = file_uri(project.root() / "A.lean");
  ASSERT_TRUE(server->send(open_document(uri, "x")));
  // The waiting request gets the framing error as its reason. Unlike the case where the output
  // ends, no stderr lines are added.
  EXPECT_EQ(result_text(server->request("textDocument/waitForDiagnostics", {{"uri", uri}, {"version", 1}}, 5s)),
            "the Lean server stopped: LSP header has no Content-Length");
  EXPECT_FALSE(server->is_running());
}

// How the output reader routes one body: by the quick pass, or, when that
// cannot vouch for the text, by the whole reading ("not JSON" when that
// refuses it too). Where both read it, they must agree.
std::string routed(const std::string& body) {
  lsp::Decoder decoder;  // the body lies in a decoder's buffer, as the reader's bodies do
  // size() counts bytes, which is what Content-Length means, and it includes NUL bytes inside the
  // body.
  decoder.append("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // The view points into the decoder's buffer, so the decoder has to outlive it and nothing may be
  // appended while it is in use. std::get throws if the decoder did not deliver a body.
  const std::string_view text = std::get<std::string_view>(decoder.next_body());
  RouteReader reader;
  const std::optional<Route> quick = reader.read(text);
  const auto whole = quorvane_base::parse_json(text);
  if (quick && whole) {
    EXPECT_EQ(*quick, route_of(*whole)) << "the quick pass and the whole reading disagree";
  }
  if (!quick && !whole) return "not JSON";
  // Dereferencing `whole` is sound here: without a quick route the return above has already dealt
  // with a failed whole reading.
  const Route route = quick ? *quick : route_of(*whole);
  switch (route.kind) {
    case Route::Kind::ignored:
      return "ignored";
    case Route::Kind::request:
      return "request";
    case Route::Kind::diagnostics:
      return "diagnostics of " + route.uri;
    case Route::Kind::answer:
      return "answer " + std::to_string(route.id);
  }
  // Reached only by a kind outside the four cases, which each return.
  return "?";
}

// Ids are unsigned 64-bit integers: 18446744073709551615 is the largest and still an answer, one
// more is ignored. The way a number is written counts too, so 1e2 is ignored although it equals
// 100. A text method together with an id member makes a request, even if that id is null; the same
// method without an id is at most a publication.
TEST(Routing, reads_only_id_method_and_the_published_document_whatever_the_order) {
  using namespace std::string_literals;
  const std::string list = R"("diagnostics":[{"message":"x","range":{}}])";
  struct Case {
    // The bodies with a NUL byte are written with the s suffix, which keeps the literal's full
    // length. Built from a plain literal, the string would end at the NUL.
    std::string body;
    std::string expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {R"({"id":5,"jsonrpc":"2.0","result":{"goals":["a"]}})", "answer 5"},
      {R"({"result":[1,{"id":9}],"id":0})",                     "answer 0"},
      {R"({"id":18446744073709551615,"result":null})",            "answer 18446744073709551615"},
      {R"({"id":-0,"result":null})",                              "answer 0"},
      {R"({"id":1,"id":2,"result":null})",                        "answer 2"},  // the last of a key counts
      {R"({"\u0069d":3})",                                        "answer 3"},  // a key written with an escape
      {R"({"id":-1,"result":1})",                                 "ignored"},
      {R"({"id":1.5,"result":1})",                                "ignored"},
      {R"({"id":1e2,"result":1})",                                "ignored"},
      {R"({"id":18446744073709551616,"result":1})",               "ignored"},
      {R"({"id":"5","result":1})",                                "ignored"},
      {R"({"id":null,"result":1})",                               "ignored"},
      {R"({"result":1})",                                         "ignored"},
      {R"({"id":7,"method":"window/workDoneProgress/create","params":{}})", "request"},
      {R"({"method":"client/registerCapability","params":{},"id":"seven"})", "request"},
      {R"({"method":"m","id":null})",                             "request"},
      {R"({"method":5,"id":4})",                                  "answer 4"},  // a method that is no text
      {R"({"method":"$/lean/fileProgress","params":{"processing":[]}})", "ignored"},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.lean",)" + list + "}}",
       "diagnostics of file:///a.lean"},
      {R"({"params":{)" + list + R"(,"uri":"file:\/\/\/b\u0020c.lean"},"jsonrpc":"2.0","method":"textDocument/publishDiagnostics"})",
       "diagnostics of file:///b c.lean"},
      {R"({"params":{"uri":"file:///old",)" + list + R"(},"method":"textDocument/publishDiagnostics","params":{"uri":"file:///new",)" + list + "}}",
       "diagnostics of file:///new"},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":5,)" + list + "}}", "ignored"},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a","diagnostics":{}}})", "ignored"},
      {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a"}})", "ignored"},
      {R"({"method":"textDocument/publishDiagnostics","params":[]})", "ignored"},
      {R"({"method":"textDocument/publishDiagnostics"})",       "ignored"},
      {R"([{"id":1}])",                                           "ignored"},
      {R"("id")",                                                 "ignored"},
      {R"({"id":1)",                                              "not JSON"},
      {R"({"id":1}})",                                            "not JSON"},
      {R"({"id":1} {"id":2})",                                    "not JSON"},
      {R"({"id":1,})",                                            "not JSON"},
      {R"({"id":01})",                                            "not JSON"},
      {R"({"method":"m\x"})",                                     "not JSON"},
      {"{\"id\":1,\"result\":\"\xFF\"}",                            "not JSON"},
      {"{\"id\":\"a\0b\"}"s,                                        "not JSON"},
      {"{\"id\":1,\"result\":\"a\0b\"}"s,                            "not JSON"},
      {"",                                                        "not JSON"},
      // Values routing steps over are read whole by whoever waits for them.
      {R"({"id":1,"result":[1,}})",                               "answer 1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The body itself names a failed case. The replace handler is needed because dump() throws by
    // default on text that is not UTF-8, such as the body with FF.
    EXPECT_EQ(routed(c.body), c.expected) << json(c.body).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // A message over the quick pass's bound is routed by the whole reading.
  const std::string big = R"({"id":4,"result":")" + std::string(3 << 20, 'g') + R"("})";
  EXPECT_EQ(routed(big), "answer 4");
}

TEST(Routing, bodies_cut_from_a_stream_arriving_byte_by_byte_route_as_when_read_whole) {
  // Bodies end anywhere in the decoder's buffer, the last ones at its very end,
  // where only the padding follows them.
  std::vector<json> sent = {
      lsp::request(3, "m", {{"k", "v"}}),
      {{"id", 5}, {"jsonrpc", "2.0"}, {"result", {{"goals", {"⊢ a = a"}}}}},
      lsp::notification("textDocument/publishDiagnostics", {{"uri", "file:///x%20y.lean"}, {"diagnostics", json::array()}}),
      {{"id", 6}, {"result", std::string(300, 'r')}},
  };
  std::string stream;
  for (const auto& message : sent) stream += lsp::encode(message);
  lsp::Decoder decoder;
  RouteReader reader;
  std::vector<Route> routes;
  // One byte per append makes each header and body arrive in pieces, so the decoder is asked for a
  // body at every possible cut.
  for (const char byte : stream) {
    decoder.append(std::string_view(&byte, 1));
    // Takes out what is complete and stops when the decoder has no further body. Each view is
    // routed before the next append, which may move the buffer beneath it.
    for (lsp::Framed next; std::holds_alternative<std::string_view>(next = decoder.next_body());) {
      const auto route = reader.read(std::get<std::string_view>(next));
      // There is no fallback to the whole reading here, unlike in routed(): the quick pass must
      // read each of these messages by itself.
      ASSERT_TRUE(route.has_value());
      routes.push_back(*route);
    }
  }
  // Has to hold before the loop below, which indexes `routes` by the positions in `sent`.
  ASSERT_EQ(routes.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(routes[i], route_of(sent[i])) << sent[i].dump();
}

TEST(Routing, what_waits_for_a_message_reads_it_whole_and_refuses_what_is_not_json) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string expected;
  };
  // The NUL case fixes the reported position: the value's opening quote is column 18, the letter a
  // is 19 and the NUL is 20.
  const std::vector<Case> cases = {
      {R"({"id":1,"result":{"goals":["a"]}})", R"({"goals":["a"]})"},
      {R"({"id":1})", "null"},
      {R"({"id":1,"error":{"code":-32601,"message":"no such method"}})",
       "the Lean server answered m with an error: no such method"},
      {R"({"id":1,"error":{"code":1}})", "the Lean server answered m with an error: unknown error"},
      {"{\"id\":1,\"result\":\"a\0b\"}"s,
       "the Lean server stopped: LSP message is not valid JSON: line 1, column 20: a NUL byte cannot occur in JSON text"},
  };
  for (const auto& c : cases) {
    // The method is passed in because an answer carries only an id, and the error text has to name
    // what was asked.
    EXPECT_EQ(result_text(read_answer("m", c.text)), c.expected) << c.text;
  }
  // Routing passes this same body on as "answer 1", so its fault first shows here. Column 21 is
  // the brace after the comma. What follows the position is left out of the comparison.
  EXPECT_THAT(result_text(read_answer("m", R"({"id":1,"result":[1,}})")),
              StartsWith("the Lean server stopped: LSP message is not valid JSON: line 1, column 21: "));

  // Only the diagnostics list comes back, its entries in order and unchecked: the 2 is no object
  // and still stays.
  auto list = read_published(R"({"method":"textDocument/publishDiagnostics","params":{"uri":"u","diagnostics":[{"a":1},2]}})");
  ASSERT_TRUE(list);
  EXPECT_EQ(json(*list), json::parse(R"([{"a":1},2])"));
  EXPECT_THAT(read_published(R"({"params":{"uri":"u","diagnostics":[}})").error().text(),
              StartsWith("the Lean server stopped: LSP message is not valid JSON: line 1, "));
}

// The server's output reader and router, over a pipe, as the server runs
// them: what reaches the server's state, in which order, and why it closed.
struct Routed {
  // Bodies by request id, kept as the text that arrived and not yet parsed.
  std::map<std::uint64_t, std::string> answers;
  std::map<std::string, std::string> diagnostics;
  // The reason the state was closed, or "(open)" if it never was.
  std::string closed;
};

// Plays `stream` as a server's whole output and returns what the state holds once reader and
// router are done. `pending` lists the ids somebody is waiting for; answers to others are dropped.
Routed read_and_route(const std::string& stream, const std::vector<std::uint64_t>& pending) {
  quorvane_base::ignore_sigpipe();  // the reader may stop before the stream's end
  ServerState state;
  state.pending.insert(pending.begin(), pending.end());
  // Publications are kept for open documents only, which is why those for other.lean leave no
  // trace.
  state.open_documents.insert("file:///a.lean");
  // No stderr reader runs here, so its end is set by hand along with the last line it would have
  // left. That line is what the closing reason quotes.
  state.stderr_ended = true;
  state.tail = {"last words"};
  StdinWriter writer;  // no input: the streams below hold no request
  int out[2];
  // Nothing is ever written to this pipe, so the reader ends because of the stream and not because
  // it was told to stop.
  int stop[2];
  if (::pipe(out) != 0 || ::pipe(stop) != 0) std::abort();
  // Writing needs its own thread: a pipe holds a limited amount, and a long stream written before
  // anyone reads would block for good.
  std::thread server([&] {
    // write() may take part of the data, hence the loop. Closing the write end afterwards is what
    // the reader sees as the end of the output.
    for (std::size_t done = 0; done < stream.size();) {
      const ssize_t n = ::write(out[1], stream.data() + done, stream.size() - done);
      if (n <= 0) break;  // the reader has stopped reading
      done += static_cast<std::size_t>(n);
    }
    ::close(out[1]);
  });
  FrameQueue frames;
  std::thread router([&] { route_output(state, frames, writer, 1s); });
  // Runs on this thread until the output ends or cannot be read further. The read end is closed
  // before server.join(), so that a writer still blocked on a full pipe fails and ends; joining
  // first could hang.
  read_output(state, frames, out[0], stop[0], 0ms);
  ::close(out[0]);
  // After both joins no other thread touches `state`, so it is read below without a lock.
  router.join();
  server.join();
  for (const int fd : {stop[0], stop[1]}) ::close(fd);
  return {state.answers, state.diagnostics, state.closed.value_or("(open)")};
}

TEST(OutputReader, routes_in_the_order_written_and_closes_after_what_came_before_the_end) {
  const auto answer = [](std::uint64_t id, const json& result) {
    return lsp::encode({{"id", id}, {"jsonrpc", "2.0"}, {"result", result}});
  };
  const auto published = [](const std::string& uri, int severity) {
    return lsp::encode(lsp::notification(
        "textDocument/publishDiagnostics",
        {{"diagnostics", json::array({{{"message", "m"}, {"severity", severity}}})}, {"uri", uri}}));
  };
  // The state holds bodies without their header, so the expected text starts 4 bytes after the
  // blank line's first character.
  const auto body = [](const std::string& frame) { return frame.substr(frame.find("\r\n\r\n") + 4); };

  // Later messages replace earlier ones: only the last of each stays.
  const std::string stream = answer(1, "first") + published("file:///a.lean", 1) + answer(1, "second") +
                             published("file:///other.lean", 1) + published("file:///a.lean", 2) + answer(9, "unasked");
  struct Case {
    std::string name;
    std::string ending;
    std::string closed;
  };
  // Each faulty ending is followed by an answer to request 2, which is pending. It must not turn
  // up, since nothing after the fault may be routed.
  const std::vector<Case> cases = {
      {"the output ends", "", "the server closed its output: last words"},
      {"a frame cannot be cut", "Content-Type: text\r\n\r\n{}" + answer(2, "after"), "LSP header has no Content-Length"},
      {"a body is not JSON", "Content-Length: 1\r\n\r\n{" + answer(2, "after"),
       "LSP message is not valid JSON: line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
  };
  for (const auto& c : cases) {
    // Id 1 is answered twice and keeps "second", id 9 was never asked for, and id 2 is answered
    // after the fault or not at all. That leaves a single entry.
    const Routed routed = read_and_route(stream + c.ending, {1, 2});
    EXPECT_EQ(routed.answers, (std::map<std::uint64_t, std::string>{{1, body(answer(1, "second"))}})) << c.name;
    EXPECT_EQ(routed.diagnostics, (std::map<std::string, std::string>{{"file:///a.lean", body(published("file:///a.lean", 2))}}))
        << c.name;
    EXPECT_EQ(routed.closed, c.closed) << c.name;
  }

  // More than the queue holds: the reader waits for the router, nothing is lost.
  std::string many;
  std::vector<std::uint64_t> ids;
  const std::string result(4000, 'r');
  // Each body is a little over 4000 bytes, so the stream comes to about four times the queue's
  // bound, however large that is.
  for (std::uint64_t id = 1; id <= 4 * FrameQueue::kMaxQueuedBytes / result.size(); ++id) {
    // The id at the end of the result makes each body different, so one stored under a wrong id
    // would be noticed.
    many += answer(id, result + std::to_string(id));
    ids.push_back(id);
  }
  const Routed routed = read_and_route(many, ids);
  ASSERT_EQ(routed.answers.size(), ids.size());
  for (const auto id : ids) EXPECT_EQ(routed.answers.at(id), body(answer(id, result + std::to_string(id))));
  EXPECT_EQ(routed.closed, "the server closed its output: last words");
}

TEST(Server, start_fails_with_the_reason) {
  FakeProject project;
  auto missing = Server::start(project.root(), project.root() / "no-lake", project.options());
  ASSERT_FALSE(missing.ok());
  // The second half is the system's text for ENOENT, so a failed start of the program is reported
  // by start() itself and not by a later request.
  EXPECT_EQ(missing.error().text(), "could not start `lake serve`: No such file or directory");

  // Dead before it read anything: the request fails at its write or when
  // the output ends; either way with the server's last words.
  auto died = Server::start(project.root(), testing::kFakeLake, project.options("die-at-start"));
  ASSERT_FALSE(died.ok());
  EXPECT_THAT(died.error().text(), StartsWith("the Lean server stopped: "));
  // Only the end is compared, because the reason before the stderr lines depends on whether the
  // write or the read failed first.
  EXPECT_THAT(died.error().text(), EndsWith("fake lake: stderr line 2\nfake lake: stderr line 3"));
}

TEST(Server, an_initialisation_that_never_answers_times_out_and_stops_the_process) {
  FakeProject project;
  auto options = project.options("silent");
  options.initialize_timeout = 300ms;
  // The silent fake does not answer `shutdown` either, so this bounds the second wait, the one for
  // the process to end by itself.
  options.shutdown_timeout = 100ms;
  auto started = Server::start(project.root(), testing::kFakeLake, options);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "the Lean server did not answer initialize within 0.3 s");
  const pid_t pid = project.starts().at(0)["pid"];
  // Checked without a retry: a failing start() must have ended and reaped its child before it
  // returns.
  EXPECT_TRUE(process_gone(pid));
}

TEST(Server, stopping_sends_shutdown_then_exit_and_ends_the_process) {
  FakeProject project;
  auto server = project.start();
  const pid_t pid = project.starts().at(0)["pid"];
  // The destructor does the stopping and blocks until the process is gone. The log is therefore
  // complete right after it.
  server.reset();
  EXPECT_TRUE(process_gone(pid));
  const auto log = project.log();
  ASSERT_GE(log.size(), 2u);
  // `shutdown` is a request and carries an id that depends on how many came before, so its fields
  // are compared singly. `exit` is a notification without an id and can be compared whole.
  EXPECT_EQ(log[log.size() - 2]["received"]["method"], "shutdown");
  EXPECT_EQ(log[log.size() - 2]["received"]["params"], nullptr);
  EXPECT_EQ(log.back()["received"], json::parse(R"({"jsonrpc":"2.0","method":"exit","params":null})"));
}

}  // namespace
}  // namespace quorvane_lean::server
