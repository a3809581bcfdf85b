/*
 * Follows the accounting of a model call from reply bytes to totals. A scanner picks the usage
 * object out of a reply, `ledger_record` turns it into a flat JSON record, and `append_ledger`
 * adds that record as one line to a file which `ledger_totals` later sums. `Meter` joins these
 * steps for a single call and also announces the record as an "agent-usage" event. The ledgers are
 * real files in temporary folders, so line endings, damaged lines and concurrent writers are
 * exercised on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "agent/tests/temp_dir.hpp"
#include "agent/usage.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvane_agent::carries_output;
using quorvane_agent::key_fingerprint;
using quorvane_agent::ledger_record;
using quorvane_agent::Meter;
using quorvane_agent::RecordingEvents;
using quorvane_agent::RequestSummary;
using quorvane_agent::Shared;
using quorvane_agent::UsageScanner;
using quorvane_agent::testing::TempDir;

// A final newline adds no extra entry, but an empty line inside the file comes back as an empty
// string, which lets a caller count blank lines.
std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads in binary, so the exact placement of newlines can be compared.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(UsageScanner, finds_the_last_usage_of_a_stream_or_of_one_document) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<json> usage;
  };
  // Head and tail wrap a content text of chosen length. With 4,000 characters the whole document
  // fits in the scanner's buffer; with 140,000 its beginning is gone, and the remainder can't be
  // read as a document even though the usage sits at its very end.
  const std::string plain_head = R"({"id":"x","choices":[{"message":{"content":")";
  const std::string plain_tail = R"("}}],"usage":{"prompt_tokens":7}})";
  // In a stream the last usage that is an object wins: a null after it doesn't erase it, and a
  // malformed line costs only itself. A single document must be valid as a whole, so one trailing
  // comma loses its usage.
  const std::vector<Case> cases = {
      {"usage chunk before [DONE], earlier null usages ignored",
       "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}],\"usage\":null}\r\n\r\n"
       "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":2}}\n\n"
       "data: {\"choices\":[],\"usage\":null}\n\ndata: [DONE]\n\n",
       json{{"prompt_tokens", 3}, {"completion_tokens", 2}}},
      {"the later of two usage chunks wins",
       "data: {\"usage\":{\"prompt_tokens\":1}}\n\ndata: {\"usage\":{\"prompt_tokens\":9}}\n\n",
       json{{"prompt_tokens", 9}}},
      {"a broken line does not hide a later usage",
       "data: {\"usage\":\xff{\n\ndata: {\"usage\":{\"prompt_tokens\":4}}\n\n", json{{"prompt_tokens", 4}}},
      {"a plain JSON reply", plain_head + std::string(4000, 'a') + plain_tail, json{{"prompt_tokens", 7}}},
      {"a plain JSON reply past the kept tail",
       plain_head + std::string(140'000, 'a') + plain_tail, std::nullopt},
      {"no usage at all", "data: {\"choices\":[]}\n\ndata: [DONE]\n\n", std::nullopt},
      // A document's usage read in full, whatever it holds.
      {"a repeated usage key keeps the last", R"({"usage":{"prompt_tokens":1},"usage":{"prompt_tokens":2}})",
       json{{"prompt_tokens", 2}}},
      {"an escaped key", R"({"\u0075sage":{"prompt_tokens":6}})", json{{"prompt_tokens", 6}}},
      {"fractions, nesting, escapes and a number past 64 bits",
       R"({"usage":{"cost":0.5,"details":{"cached":[1,2]},"note":"a\"b","big":123456789012345678901234567890}})",
       json::parse(R"({"cost":0.5,"details":{"cached":[1,2]},"note":"a\"b","big":123456789012345678901234567890})")},
      {"a deeply nested member beside it",
       "{\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"usage\":{\"prompt_tokens\":5}}",
       json{{"prompt_tokens", 5}}},
      {"a usage that is not an object", R"({"usage":7})", std::nullopt},
      {"a document that is not JSON", R"({"usage":{"prompt_tokens":1}},)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scanner per case keeps usage from leaking between rows. Replies shorter than 997
    // bytes arrive in one piece; the long ones are cut wherever the step falls, including inside a
    // text.
    UsageScanner scanner;
    // Fed in uneven pieces, as a network hands them over.
    for (std::size_t at = 0; at < c.reply.size(); at += 997) scanner.feed(std::string_view(c.reply).substr(at, 997));
    // The total counts every byte fed, including those that no longer fit in the buffer, whose
    // size is capped at 131,072.
    EXPECT_EQ(scanner.total(), c.reply.size());
    EXPECT_LE(scanner.buffer().size(), 131'072u);
    EXPECT_EQ(scanner.usage(), c.usage);
  }
}

TEST(UsageScanner, a_stream_longer_than_the_tail_keeps_its_final_usage) {
  // Each chunk is a little over 500 bytes, so a thousand of them come to about four times what the
  // scanner keeps. The usage has to survive because it comes last.
  const std::string chunk = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(500, 'x') + "\"}}]}\n\n";
  std::string stream;
  for (int i = 0; i < 1000; ++i) stream += chunk;
  stream += "data: {\"choices\":[],\"usage\":{\"completion_tokens\":1000}}\n\ndata: [DONE]\n\n";
  // Small pieces, pieces longer than the kept tail, and the whole at once.
  for (const std::size_t size : {chunk.size(), std::size_t{70'000}, std::size_t{200'000}, stream.size()}) {
    SCOPED_TRACE(size);
    // Pieces of 70,000 bytes each fit within the cap, but two together make 140,000 and force
    // older bytes out. Pieces of 200,000 exceed the cap on their own, so part of the piece itself
    // must be dropped.
    UsageScanner scanner;
    for (std::size_t at = 0; at < stream.size(); at += size) scanner.feed(std::string_view(stream).substr(at, size));
    EXPECT_EQ(scanner.total(), stream.size());
    EXPECT_LE(scanner.buffer().size(), 131'072u);
    EXPECT_EQ(scanner.usage(), (json{{"completion_tokens", 1000}}));
  }
}

TEST(Usage, carries_output_only_for_a_nonempty_text_or_tool_calls) {
  // The pieces needn't be complete JSON: one ends just after the opening quote of its content and
  // still counts. An empty content doesn't hide a nonempty reasoning text in the same piece, and a
  // tool_calls key counts even with an empty list.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"delta":{"content":"Hi"}})", true},
      {R"({"delta":{"content": "Hi"}})", true},
      {R"({"delta":{"content":""}})", false},
      {R"({"delta":{"content":null}})", false},
      {R"({"delta":{"role":"assistant","content":""},"x":{"reasoning_content":"th"}})", true},
      {R"({"delta":{"reasoning":"step"}})", true},
      {R"({"delta":{"tool_calls":[]}})", true},
      {R"({"delta":{"content":)" "\"", true},  // the text begins at the very end of the piece
      {R"({"delta":{"role":"assistant"}})", false},
      {R"(content:"quoted but not a key")", false},
  };
  for (const auto& [piece, expected] : cases) EXPECT_EQ(carries_output(piece), expected) << piece;
}

// A missing key reads "none", while an empty one or one of eight characters shows only the
// ellipsis, giving away none of its digits. Longer keys show their last four characters, counted
// as characters and not bytes: the four accented letters take eight bytes and all appear.
TEST(Usage, key_fingerprints) {
  EXPECT_EQ(key_fingerprint(std::nullopt), "none");
  EXPECT_EQ(key_fingerprint(""), "\u2026");
  EXPECT_EQ(key_fingerprint("12345678"), "\u2026");
  EXPECT_EQ(key_fingerprint("sk-abcdefgh1234"), "\u20261234");
  EXPECT_EQ(key_fingerprint("sk-abcdefgh\u00e9\u00e9\u00e9\u00e9"), "\u2026\u00e9\u00e9\u00e9\u00e9");
}

TEST(Usage, ledger_record_reads_only_nonnegative_integers_and_the_cache_hit_rules) {
  // These three numbers come back below as reqBytes, messages and tools.
  const RequestSummary summary{1234, 5, 2};
  struct Case {
    const char* name;
    json usage;
    std::uint64_t cache_hit;
    std::uint64_t prompt;
  };
  // The presence of prompt_cache_hit_tokens decides, not whether it can be read: as the text "3"
  // it yields 0 and doesn't fall back to the 6 in the details. Negative and fractional numbers
  // also count as 0.
  const std::vector<Case> cases = {
      {"details only", json{{"prompt_tokens", 10}, {"prompt_tokens_details", {{"cached_tokens", 6}}}}, 6, 10},
      {"hit key wins", json{{"prompt_cache_hit_tokens", 3}, {"prompt_tokens_details", {{"cached_tokens", 6}}}}, 3, 0},
      {"hit key as text still wins",
       json{{"prompt_cache_hit_tokens", "3"}, {"prompt_tokens_details", {{"cached_tokens", 6}}}}, 0, 0},
      {"negative and fractional numbers", json{{"prompt_tokens", -4}, {"prompt_cache_hit_tokens", 2.5}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json record = ledger_record("m", "https://api.example.org:8443/v1/chat/completions", 200, 12, summary,
                                      c.usage, "none", std::nullopt);
    EXPECT_EQ(record["cacheHit"], c.cache_hit);
    EXPECT_EQ(record["prompt"], c.prompt);
    // True even where no number could be read, because it tells that a usage object was present
    // and not that it was useful.
    EXPECT_EQ(record["hasUsage"], true);
  }

  // A call without a usable reply: status 0, no usage, and an error of 1,000 characters that is
  // cut to 300. The address has no scheme, yet its host and port are still found.
  const json failed = ledger_record("llama", "127.0.0.1:11434/v1/chat", 0, 40, summary, std::nullopt,
                                    "\u20261234", std::string(1000, 'e'));
  EXPECT_EQ(failed["host"], "127.0.0.1:11434");
  EXPECT_EQ(failed["error"], std::string(300, 'e'));
  EXPECT_EQ(failed["hasUsage"], false);
  EXPECT_EQ(failed["reqBytes"], 1234);
  EXPECT_EQ(failed["messages"], 5);
  EXPECT_EQ(failed["tools"], 2);
  // Without usage the counters are written as zeros and not left out, so a reader of the ledger
  // finds them in failed calls too.
  for (const char* key : {"prompt", "completion", "cacheHit", "cacheWrite", "cacheWrite1h", "reasoning"}) {
    EXPECT_EQ(failed[key], 0) << key;
  }
  // The reply size isn't part of the basic record; the records of `Meter` further down do carry
  // it.
  EXPECT_FALSE(failed.contains("respBytes"));
  // Compact, members in ascending byte order.
  const std::string text = failed.dump();
  EXPECT_LT(text.find("\"cacheHit\""), text.find("\"error\""));
  EXPECT_LT(text.find("\"tools\""), text.find("\"ts\""));
}

TEST(UsageLedger, a_line_cut_short_before_does_not_swallow_the_next_record) {
  TempDir dir;
  const fs::path ledger = dir / "agent/deeper/usage.jsonl";
  fs::create_directories(ledger.parent_path());
  { std::ofstream(ledger, std::ios::binary) << R"({"ts":1,"prompt":)"; }
  // The file now ends in the middle of a record, without a newline. This append has to end that
  // line first, or its own record would be glued to the fragment and both lost. The second append
  // finds a proper line end and adds no blank line.
  quorvane_agent::append_ledger(ledger, json{{"ts", 2}, {"prompt", 5}});
  quorvane_agent::append_ledger(ledger, json{{"ts", 3}, {"prompt", 6}});
  EXPECT_EQ(slurp(ledger), "{\"ts\":1,\"prompt\":\n{\"prompt\":5,\"ts\":2}\n{\"prompt\":6,\"ts\":3}\n");
  // The fragment is not valid JSON and adds nothing, so the sum is 5 + 6 = 11.
  EXPECT_EQ(quorvane_agent::ledger_totals(ledger, 0)["all"]["prompt"], 11);

  // Missing folders are made.
  const fs::path fresh = dir / "new/agent/usage.jsonl";
  quorvane_agent::append_ledger(fresh, json{{"ts", 1}});
  EXPECT_EQ(slurp(fresh), "{\"ts\":1}\n");
}

// Sixteen threads write fifty records each to one path, so the check for an unfinished last line
// and the write after it must act as one step.
TEST(UsageLedger, threads_appending_at_once_leave_whole_lines) {
  TempDir dir;
  const fs::path ledger = dir / "usage.jsonl";
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The 3,000-character padding makes the records long, so that interleaved writes would
        // show up as lines that don't parse.
        quorvane_agent::append_ledger(ledger, json{{"ts", i}, {"thread", t}, {"pad", std::string(3000, 'p')}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each record a line of its own: none split or joined, and no blank line
  // from a writer that looked while another's line was still going in.
  const auto lines = lines_of(ledger);
  EXPECT_EQ(lines.size(), 16u * 50u);
  std::size_t blank = 0;
  for (const auto& line : lines) {
    if (line.empty()) {
      // Blank lines are counted and skipped, since an empty text isn't valid JSON and would
      // otherwise be reported a second time by the check below.
      ++blank;
      continue;
    }
    EXPECT_TRUE(json::accept(line)) << line.substr(0, 80);
  }
  EXPECT_EQ(blank, 0u);
}

TEST(UsageLedger, totals_skip_other_kinds_and_bad_lines_only) {
  TempDir dir;
  const fs::path ledger = dir / "usage.jsonl";
  {
    // The approval entry is valid JSON and has a time, so only its kind keeps it out of the
    // totals. Of the other lines three count as calls: the one ending in CRLF, the one with
    // invalid bytes in its model, and the last, whose negative completion and textual cacheHit add
    // 0.
    std::ofstream out(ledger, std::ios::binary);
    out << R"({"approved":true,"kind":"approval","tool":"t","ts":150,"waitMs":3})" << "\n"
        << "\n"
        << R"({"ts":100,"prompt":10,"completion":4,"cacheHit":2,"reasoning":1})" << "\r\n"
        << "not json\n"
        << "{\"ts\":200,\"model\":\"\xff\xfe\",\"prompt\":1}\n"  // an invalid byte spoils nothing else
        << R"({"ts":300,"prompt":20,"completion":-5,"cacheHit":"x","reasoning":3})" << "\n";
  }
  // The limit is inclusive: the record at 200 counts as "since" along with the one at 300, giving
  // a prompt of 1 + 20 = 21. Over all records it is 10 + 1 + 20 = 31.
  const json totals = quorvane_agent::ledger_totals(ledger, 200);
  EXPECT_EQ(totals, (json{{"all", {{"calls", 3}, {"prompt", 31}, {"completion", 4}, {"cacheHit", 2}, {"reasoning", 4}}},
                          {"since", {{"calls", 2}, {"prompt", 21}, {"completion", 0}, {"cacheHit", 0}, {"reasoning", 3}}},
                          {"sinceMs", 200}}));

  // A ledger that doesn't exist yet gives zero totals in the usual shape, so callers need no
  // special case for the first run.
  const json none = quorvane_agent::ledger_totals(dir / "missing.jsonl", 77);
  EXPECT_EQ(none["all"]["calls"], 0);
  EXPECT_EQ(none["since"]["prompt"], 0);
  EXPECT_EQ(none["sinceMs"], 77);
}

// Gives each test its own folder, event recorder and shared state. The order of the members
// matters: `shared` is initialized from `events` and `dir`, so both must be declared before it,
// and the folder is destroyed last.
struct MeterFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<Shared> shared = std::make_shared<Shared>(events, dir / "agent/usage.jsonl");
  MeterFixture() { events->attach("main"); }

  // Only the status varies between tests; the 7 is the time to the headers, which the record shows
  // as headersMs. The meter is returned by pointer so that a test can destroy it at a chosen
  // moment.
  std::unique_ptr<Meter> meter(std::uint16_t status = 200) {
    return std::make_unique<Meter>(shared, "main", "gpt-x", "https://api.example.org/v1/chat/completions", status,
                                   Meter::Clock::now(), 7, RequestSummary{100, 3, 1}, "none");
  }
};

TEST_F(MeterFixture, writes_its_record_once_whether_finished_or_dropped) {
  auto call = meter();
  // The first piece holds only a role and an empty content, so output begins with the second. The
  // usage comes in the third, just before the end marker.
  const std::vector<std::string> pieces = {
      "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n",
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":1}}\n\ndata: [DONE]\n\n"};
  std::size_t sent = 0;
  for (const auto& piece : pieces) {
    call->relay(piece);
    sent += piece.size();
  }
  call->finish();
  // Neither this second call nor the destructor after it may write again; otherwise more than two
  // records would be found below.
  call->finish();
  call.reset();

  // This meter is never finished, so its record can only come from its destructor.
  auto dropped = meter();
  const std::string half_piece = "data: {\"choices\":[{\"delta\":{\"content\":\"half";
  dropped->relay(half_piece);
  dropped.reset();  // the engine went away mid-stream

  const auto usage = events->named("agent-usage");
  ASSERT_EQ(usage.size(), 2u);
  const auto lines = lines_of(shared->ledger());
  ASSERT_EQ(lines.size(), 2u);
  // The ledger line and the event carry the same record, so the file and its listeners agree.
  EXPECT_EQ(json::parse(lines[0]), usage[0].payload);

  const json& whole = usage[0].payload;
  EXPECT_EQ(whole["prompt"], 5);
  EXPECT_EQ(whole["hasUsage"], true);
  EXPECT_EQ(whole["headersMs"], 7);
  EXPECT_TRUE(whole.contains("firstMs"));
  EXPECT_EQ(whole["respBytes"], sent);
  EXPECT_EQ(whole["host"], "api.example.org");

  // An interrupted reply keeps its status of 200 and the bytes and first-output time seen so far.
  // It has no usage, and the break alone is not recorded as an error.
  const json& half = usage[1].payload;
  EXPECT_EQ(half["status"], 200);
  EXPECT_EQ(half["hasUsage"], false);
  EXPECT_EQ(half["respBytes"], half_piece.size());
  EXPECT_TRUE(half.contains("firstMs"));
  EXPECT_FALSE(half.contains("error"));
}

TEST_F(MeterFixture, usage_set_by_its_owner_counts_when_the_reply_holds_none) {
  auto call = meter(429);
  // The reply below has an error object and no usage, so the 8 given here reaches the record.
  call->set_usage(json{{"prompt_tokens", 8}});
  call->relay(R"({"error":{"message":"slow down"}})");
  call->set_error("slow down");
  call->finish();
  const json record = events->named("agent-usage").at(0).payload;
  EXPECT_EQ(record["prompt"], 8);
  EXPECT_EQ(record["status"], 429);
  EXPECT_EQ(record["error"], "slow down");
  // An error message isn't model output, so no time of first output is recorded.
  EXPECT_FALSE(record.contains("firstMs"));
}

TEST_F(MeterFixture, an_unwritable_ledger_still_tells_the_window) {
  // The ledger's folder is a file: nothing can be created under it.
  { std::ofstream(dir / "blocked") << "x"; }
  // It shares the fixture's recorder, so events sent through this second state can be counted in
  // the same place.
  auto blocked = std::make_shared<Shared>(events, dir / "blocked/agent/usage.jsonl");
  {
    // The meter is destroyed at the end of this block, which makes it record without a call to
    // `finish`.
    Meter call(blocked, "main", "m", "http://127.0.0.1:1/v1", 200, Meter::Clock::now(), 0, {}, "none");
  }
  blocked->record_usage("main", ledger_record("m", "http://127.0.0.1:1/v1", 0, 3, {}, std::nullopt, "none",
                                              std::string("Could not reach")));
  // One event comes from the meter and one from the direct call: a failed write to the ledger must
  // not hold back the announcement.
  EXPECT_EQ(events->named("agent-usage").size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "blocked/agent"));
}

}  // namespace
