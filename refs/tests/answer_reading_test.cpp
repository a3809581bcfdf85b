// Answers are read by simdjson, records built in tests from nlohmann values,
// and an answer simdjson refuses goes to the lenient nlohmann reader. Each
// case here is read both ways and must give the same record, or fail with
// the lenient reader's message.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/json.hpp"
#include "refs/crossref.hpp"
#include "refs/openalex.hpp"
#include "refs/tests/synthetic_answers.hpp"

namespace quorvane_refs {
namespace {

using namespace std::string_literals;
using nlohmann::json;

std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(AnswerReading, simdjson_and_the_lenient_reader_read_alike) {
  struct Case {
    const char* what;
    std::string work;  // the "message" of a Crossref look-up
  };
  const Case cases[] = {
      {"a repeated key means its last value", R"({"DOI": "10.1/first", "DOI": "10.1/last", "title": ["T"]})"},
      {"escaped keys", R"({"D\u004fI": "10.1/x", "title": ["T\u00e9"], "author": [{"fam\u0069ly": "F"}]})"},
      {"a year past the signed range", R"({"DOI": "10.1/x", "title": ["T"], "issued": {"date-parts": [[9223372036854775808]]}})"},
      {"the least year", R"({"DOI": "10.1/x", "title": ["T"], "issued": {"date-parts": [[-9223372036854775808]]}})"},
      {"a year of -0", R"({"DOI": "10.1/x", "title": ["T"], "issued": {"date-parts": [[-0]]}})"},
      {"a fractional year", R"({"DOI": "10.1/x", "title": ["T"], "issued": {"date-parts": [[2001.0]]}})"},
      {"a year too large for 64 bits (simdjson refuses it)",
       R"({"DOI": "10.1/x", "title": ["T"], "issued": {"date-parts": [[123456789012345678901234567890]]}})"},
      {"nesting past simdjson's bound here but within the lenient one",
       R"({"DOI": "10.1/x", "title": ["T"], "deep": )" + nested(300, "1") + "}"},
      {"a NUL escaped inside a title", R"({"DOI": "10.1/x", "title": ["a\u0000b"]})"},
      {"types that are not what a record wants",
       R"({"DOI": "10.1/x", "title": "T", "author": {"family": "F"}, "volume": 3, "ISBN": [1, "x"]})"},
  };
  for (const auto& c : cases) {
    for (const std::string& answer : {"{\"message\": " + c.work + "}", "\xEF\xBB\xBF{\"message\": " + c.work + "}"}) {
      auto value = quorvane_base::parse_json(answer);
      ASSERT_TRUE(value.ok()) << c.what << ": " << value.message();
      auto expected = crossref::from_item(member(*value, "message"));
      auto read = crossref::read_work(answer);
      ASSERT_TRUE(read.ok()) << c.what << ": " << read.message();
      ASSERT_EQ(read->has_value(), expected.has_value()) << c.what;
      if (!expected) continue;
      EXPECT_EQ((*read)->id, expected->id) << c.what;
      EXPECT_EQ((*read)->csl, expected->csl) << c.what;
    }
  }
}

TEST(AnswerReading, what_neither_reader_takes_fails_with_the_lenient_readers_message) {
  const std::string refused[] = {
      "",
      "{\"results\": [",
      "{\"results\": nope}",
      nested(600, "1"),
      "{\"results\": []}\0"s,
      "{\"results\": [\"\\ud800\"]}",
      "{\"results\": [\"\xFF\"]}",
  };
  for (const std::string& answer : refused) {
    auto lenient = quorvane_base::parse_json(answer);
    ASSERT_FALSE(lenient.ok()) << answer.substr(0, 40);
    auto read = openalex::read_search(answer);
    ASSERT_FALSE(read.ok()) << answer.substr(0, 40);
    EXPECT_EQ(read.message(), lenient.message());
  }
}

// Each thread keeps a parser for answers up to a size and reads larger ones
// with a parser of their own; records point into the parser's document
// while they are built, so a reader that shared one, or kept a larger
// answer's state, would give records of the wrong answer.
TEST(AnswerReading, threads_reading_answers_at_once_each_get_their_own_records) {
  // One over 1 MiB, and three under it whose every item differs from the
  // others' (their publishers are named for the answer).
  const int sizes[] = {2500, 200, 150, 100};
  std::vector<std::string> answers;
  std::vector<std::vector<std::string>> expected;
  for (int items : sizes) {
    std::string answer = testing::synthetic_crossref(items);
    const std::string press = "Synthetic Press";
    for (auto at = answer.find(press); at != std::string::npos; at = answer.find(press, at)) {
      answer.replace(at, press.size(), "Press of " + std::to_string(items));
    }
    answers.push_back(std::move(answer));
    auto value = quorvane_base::parse_json(answers.back());
    ASSERT_TRUE(value.ok());
    std::vector<std::string> records;
    for (const json& item : member(member(*value, "message"), "items")) {
      if (auto found = crossref::from_item(item)) records.push_back(found->csl.dump());
    }
    expected.push_back(std::move(records));
  }
  ASSERT_GT(answers.front().size(), std::size_t(1) << 20);

  constexpr int kThreads = 4;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12 && failures[t].empty(); ++round) {
        // Each thread takes the answers in its own order.
        const std::size_t which = static_cast<std::size_t>(t + round) % answers.size();
        auto read = crossref::read_search(answers[which]);
        if (!read.ok()) {
          failures[t] = read.message();
          continue;
        }
        std::vector<std::string> got;
        for (const Found& found : *read) got.push_back(found.csl.dump());
        if (got != expected[which]) failures[t] = "answer " + std::to_string(which) + " read wrong";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
}  // namespace quorvane_refs
