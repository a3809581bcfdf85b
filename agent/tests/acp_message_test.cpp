#include <gtest/gtest.h>

#include "agent/acp_message.hpp"

namespace {

using nlohmann::json;
using namespace quorvane_agent::acp;

TEST(AcpClassify, sorts_lines_into_requests_notifications_responses_and_the_rest) {
  enum Kind { request, notification, response, other };
  struct Case {
    const char* line;
    Kind kind;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"x","method":"session/request_permission","params":{"a":1}})", request},
      {R"({"id":0,"method":"fs/read_text_file"})", request},
      {R"({"method":"session/update","params":{"sessionId":"s"}})", notification},
      {R"({"method":"session/update","id":null})", notification},
      {R"({"id":7,"result":{}})", response},
      {R"({"id":7,"error":{"message":"no"}})", response},
      {R"({"id":"1","result":{}})", other},
      {R"({"id":-1,"result":{}})", other},
      {R"({"id":1.5,"result":{}})", other},
      {R"({"method":5,"id":3})", response},  // a method that is no text counts as missing
      {R"({"result":{}})", other},
      {"[1,2]", other},
      {"", other},
      {"not json", other},
      {R"({"id":1,)", other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<Kind>(classify(c.line).index()), c.kind) << c.line;
  }

  const auto parsed = classify(R"({"id":"x","method":"m"})");
  const auto& r = std::get<Request>(parsed);
  EXPECT_EQ(r.id, "x");
  EXPECT_EQ(r.params, json::object()) << "missing params read as an empty object";
  EXPECT_EQ(std::get<Notification>(classify(R"({"method":"m","params":null})")).params, nullptr);
  EXPECT_EQ(std::get<Response>(classify(R"({"id":18446744073709551615})")).id, 18446744073709551615ull);
}

TEST(AcpClassify, a_deeply_nested_line_is_refused_without_exhausting_the_stack) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_TRUE(std::holds_alternative<Other>(classify(deep)));
}

TEST(AcpResultOf, gives_the_result_or_the_errors_text) {
  struct Case {
    json message;
    bool ok;
    json answer;  // the result, or the error text
  };
  const Case cases[] = {
      {{{"id", 1}, {"result", {{"stopReason", "end_turn"}}}}, true, {{"stopReason", "end_turn"}}},
      {{{"id", 1}}, true, nullptr},
      {{{"id", 1}, {"result", 1}, {"error", {{"message", "both"}}}}, false, "both"},
      {{{"id", 1}, {"error", nullptr}}, false, "agent error"},
      {{{"id", 1}, {"error", {{"message", 5}}}}, false, "agent error"},
      {{{"id", 1}, {"error", {{"message", "boom"}, {"data", 5}}}}, false, "boom (5)"},
      {{{"id", 1}, {"error", {{"message", "boom"}, {"data", "x"}}}}, false, "boom (\"x\")"},
      {{{"id", 1}, {"error", {{"message", "boom"}, {"data", nullptr}}}}, false, "boom (null)"},
  };
  for (const auto& c : cases) {
    const auto result = result_of(c.message);
    ASSERT_EQ(result.ok(), c.ok) << c.message;
    EXPECT_EQ(result.ok() ? result.value() : json(result.message()), c.answer) << c.message;
  }
}

TEST(AcpWire, writes_compact_json_with_sorted_keys) {
  EXPECT_EQ(wire_text(json{{"method", "m"}, {"jsonrpc", "2.0"}, {"id", 1}, {"params", {{"b", 1}, {"a", "é"}}}}),
            R"({"id":1,"jsonrpc":"2.0","method":"m","params":{"a":"é","b":1}})");
}

}  // namespace
