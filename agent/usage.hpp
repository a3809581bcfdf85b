#pragma once
// Metering of model calls: the usage scanner that finds the provider's token
// counts in a reply, the test for the first piece of output, the per-call
// Meter, the usage ledger ("usage.jsonl", one compact JSON object a line) and
// its totals.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane_agent {

class Shared;

// The size of one gateway request.
struct RequestSummary {
  std::uint64_t req_bytes = 0;  // the body as the engine sent it
  std::uint64_t messages = 0;   // elements of "messages", 0 when not an array
  std::uint64_t tools = 0;      // elements of "tools", 0 when not an array
};

// Keeps the tail of a reply (at most 131,072 bytes) and finds the provider's
// last usage object in it once the reply has ended.
class UsageScanner {
 public:
  void feed(std::string_view piece);
  // The last "usage" object of an event stream's "data:" lines, or of a
  // reply that is one JSON document.
  std::optional<nlohmann::json> usage() const;

  std::uint64_t total() const { return total_; }
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
  std::uint64_t total_ = 0;
};

// Whether a piece of a reply begins a non-empty "content", "reasoning_content"
// or "reasoning" text, or holds "tool_calls".
bool carries_output(std::string_view piece);

// "none" without a key, "…" for at most 8 bytes, else "…" and the last four.
std::string key_fingerprint(const std::optional<std::string>& key);

// A gateway-call record: ts, host, model, status, ms, reqBytes, messages,
// tools, the usage numbers, key, hasUsage and, when given, the error's first
// 300 characters.
nlohmann::json ledger_record(std::string_view model, std::string_view endpoint, std::uint16_t status,
                             std::uint64_t ms, const RequestSummary& summary,
                             const std::optional<nlohmann::json>& usage, std::string_view key_print,
                             const std::optional<std::string>& error);

// Appends the record as one line. Failures are ignored: no call's answer
// depends on the ledger. A file whose last line lacks its "\n" (a write cut
// short earlier) gets one first, so the new record stays a line of its own.
void append_ledger(const std::filesystem::path& path, const nlohmann::json& record);

// {"all", "since", "sinceMs"}: calls and token sums over the call records,
// "since" counting those with "ts" at least since_ms. Lines that do not parse
// are skipped, the rest still count.
nlohmann::json ledger_totals(const std::filesystem::path& path, std::uint64_t since_ms);

// One gateway call's measurements, owned by its reply body. Its record is
// written and sent to the window once: at finish() or when it is dropped.
class Meter {
 public:
  using Clock = std::chrono::steady_clock;

  Meter(std::shared_ptr<Shared> shared, std::string label, std::string model, std::string endpoint,
        std::uint16_t status, Clock::time_point start, std::uint64_t headers_ms, RequestSummary summary,
        std::string key_print);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // One piece passed back to the engine: notes the first output and feeds
  // the scanner.
  void relay(std::string_view piece);
  void set_first_ms(std::uint64_t ms) { first_ms_ = ms; }
  void set_usage(nlohmann::json usage) { usage_ = std::move(usage); }
  void set_error(std::string error) { error_ = std::move(error); }

  const UsageScanner& scanner() const { return scanner_; }
  UsageScanner& scanner() { return scanner_; }
  std::uint64_t elapsed_ms() const;
  bool done() const { return done_; }

  void finish();

 private:
  std::shared_ptr<Shared> shared_;
  std::string label_;
  std::string model_;
  std::string endpoint_;
  std::uint16_t status_;
  Clock::time_point start_;
  std::uint64_t headers_ms_;
  std::optional<std::uint64_t> first_ms_;
  UsageScanner scanner_;
  std::optional<nlohmann::json> usage_;
  RequestSummary summary_;
  std::string key_print_;
  std::optional<std::string> error_;
  bool done_ = false;
};

}  // namespace quorvane_agent
