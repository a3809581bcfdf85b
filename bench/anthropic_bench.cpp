// Anthropic streams through the gateway, in one run:
//  - what the translation adds to each streamed chunk: the same paced
//    Anthropic stream from the provider double, read directly and read
//    through the gateway (each chunk carries the moment it was written);
//  - the stream translator's feed over recorded-style streams, in pieces of
//    1 B to 64 KiB and at two lengths, beside nlohmann parsing the same
//    events alone (a Google Benchmark; the ratios are printed at the end).
// Beside the chunk figures it prints a bare hand-over between two threads at
// the same pace: a chunk crosses several such hand-overs, so a machine whose
// bare hand-over already has a multi-millisecond tail shows it in every path.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "agent/sse_translator.hpp"
#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"
#include "provider.hpp"

using namespace quorvane_agent;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace http = quorvane_base::http;

namespace {

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

std::string event(const json& data) { return "event: " + data.value("type", std::string()) + "\ndata: " + data.dump() + "\n\n"; }

// A long turn as Anthropic streams it: thinking, text with mathematics, and
// a tool use, `deltas` deltas each.
std::string recorded_stream(int deltas) {
  std::string out = event({{"type", "message_start"},
                           {"message", {{"id", "msg_bench"}, {"usage", {{"input_tokens", 900}, {"cache_read_input_tokens", 12000}}}}}});
  out += event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}});
  for (int i = 0; i < deltas; ++i) {
    out += event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", " so \u2200 \u03b5 > 0"}}}});
  }
  out += event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", std::string(400, 'S')}}}});
  out += event({{"type", "content_block_stop"}, {"index", 0}});
  out += event({{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  for (int i = 0; i < deltas; ++i) {
    out += event({{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", "Let x \u2208 \u211d "}}}});
    if (i % 50 == 0) out += event({{"type", "ping"}});
  }
  out += event({{"type", "content_block_stop"}, {"index", 1}});
  out += event({{"type", "content_block_start"}, {"index", 2},
                {"content_block", {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "write"}, {"input", json::object()}}}});
  out += event({{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"text\": \""}}}});
  for (int i = 0; i < deltas; ++i) {
    out += event({{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "line \\u2200 "}}}});
  }
  out += event({{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "\"}"}}}});
  out += event({{"type", "content_block_stop"}, {"index", 2}});
  out += event({{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 3 * deltas}}}});
  out += event({{"type", "message_stop"}});
  return out;
}

const std::string& stream_of(int deltas) {
  static std::map<int, std::string> streams;
  auto& stream = streams[deltas];
  if (stream.empty()) stream = recorded_stream(deltas);
  return stream;
}

void BM_Feed(benchmark::State& state) {
  const std::string& stream = stream_of(static_cast<int>(state.range(1)));
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    anthropic::StreamTranslator translator("claude-bench", 1);
    std::size_t out = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) out += translator.feed(std::string_view(stream).substr(at, piece)).size();
    out += translator.finish().size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// The reference: the same events found and parsed by nlohmann, nothing else.
void BM_NlohmannEvents(benchmark::State& state) {
  const std::string& stream = stream_of(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::size_t values = 0;
    std::string_view rest(stream);
    while (!rest.empty()) {
      const auto end = rest.find("\n\n");
      const std::string_view text = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
      const auto data = text.find("data: ");
      if (data == std::string_view::npos) continue;
      values += json::parse(text.substr(data + 6)).size();
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

constexpr std::int64_t kShort = 500, kLong = 2000;
BENCHMARK(BM_Feed)->ArgsProduct({{1, 16, 256, 4096, 65536}, {kShort, kLong}})->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_NlohmannEvents)->ArgsProduct({{0}, {kShort, kLong}})->Unit(benchmark::kMillisecond)->Repetitions(5);

class Keeping : public benchmark::ConsoleReporter {
 public:
  Keeping() : ConsoleReporter(OO_Tabular) {}
  // name → the least processor time per iteration over the repetitions: on
  // a loaded machine the wall clock mostly measures the wait for a
  // processor, and the least time the work itself.
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/repeats:"));
      const double time = run.GetAdjustedCPUTime();
      if (!times.contains(name) || time < times[name]) times[name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// One thread wakes another every 2 ms with the moment it woke it; the other
// records how long that took. No sockets, no gateway: the machine's own tail.
std::vector<double> bare_handover(std::size_t count) {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Clock::rep> sent;  // a late receiver finds several waiting, as a late reader finds several chunks
  std::vector<double> waits;
  std::thread receiver([&] {
    std::unique_lock lock(mutex);
    while (waits.size() < count) {
      ready.wait(lock, [&] { return sent.size() > waits.size(); });
      const auto now = Clock::now().time_since_epoch().count();
      while (waits.size() < sent.size()) waits.push_back(static_cast<double>(now - sent[waits.size()]) / 1e6);
    }
  });
  for (std::size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(mutex);
      sent.push_back(Clock::now().time_since_epoch().count());
    }
    ready.notify_one();
  }
  receiver.join();
  return waits;
}

// The paced stream, direct and through the gateway: per-chunk latency.
int chunk_latency() {
  quorvane_fakes::ProviderDouble provider;
  quorvane_base::Runtime runtime;
  (void)runtime.start(1, 1);
  const auto folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "anthropic-bench-").value();
  http::ClientOptions options;
  options.read_timeout = std::chrono::seconds(30);
  auto shared = std::make_shared<Shared>(std::make_shared<RecordingEvents>(), folder / "usage.jsonl",
                                         std::make_shared<HttpUpstream>(http::Client::create(options).value(), runtime));
  std::vector<Route> routes = {{"POST", "/w/{label}/v1/chat/completions",
                                [&](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                                kChatBodyLimit, openai_error(413, "too large")}};
  auto server = LocalServer::start(runtime, std::move(routes)).value();
  UpstreamCfg cfg;
  cfg.provider = "anthropic";
  cfg.endpoint = fmt::format("http://127.0.0.1:{}", provider.port());
  cfg.model = "claude-3-5-haiku-latest";
  shared->set_upstream("w", Upstream{cfg, std::string("sk-bench")});
  // The same bytes relayed untranslated, through a window of an OpenAI-style
  // provider: what the gateway itself adds, apart from the translation.
  UpstreamCfg relayed = cfg;
  relayed.provider = "openai";
  relayed.endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
  shared->set_upstream("r", Upstream{relayed, std::string("sk-bench")});
  http::Client engine = http::Client::create({}).value();

  quorvane_fakes::ProviderAct act;
  act.kind = quorvane_fakes::ProviderAct::Kind::chunked;
  act.content_type = "text/event-stream";
  act.stamped = true;
  act.pace = std::chrono::milliseconds(2);
  act.pieces.push_back(event({{"type", "message_start"}, {"message", {{"id", "msg_bench"}, {"usage", {{"input_tokens", 9}}}}}}) +
                       event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
  for (int i = 0; i < 100; ++i) {
    act.pieces.push_back(event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "{stamp}"}}}}));
  }
  act.pieces.push_back(event({{"type", "content_block_stop"}, {"index", 0}}) +
                       event({{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}, {"usage", {{"output_tokens", 100}}}}) +
                       event({{"type", "message_stop"}}));
  std::vector<double> chunk[3];  // direct, translated, relayed
  for (int round = 0; round < 20; ++round) {
    for (const int via : {0, 1, 2}) {
      provider.script(act);
      http::Request request;
      request.method = "POST";
      request.body = R"({"model":"x","stream":true,"messages":[{"role":"user","content":"hi"}]})";
      if (via > 0) {
        const char* window = via == 1 ? "w" : "r";
        request.url = fmt::format("http://127.0.0.1:{}/w/{}/v1/chat/completions", server->port(), window);
        request.headers = {{"Authorization", "Bearer " + shared->token_for(window)}};
      } else {
        request.url = fmt::format("http://127.0.0.1:{}/v1/messages", provider.port());
      }
      const std::string key = via == 1 ? "\"content\":\"" : "\"text\":\"";
      request.on_body = [&](std::string_view piece) {
        const auto now = Clock::now().time_since_epoch().count();
        for (auto at = piece.find(key); at != std::string_view::npos; at = piece.find(key, at + 1)) {
          const std::string_view digits = piece.substr(at + key.size(), 19);
          if (digits.size() < 19 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
          chunk[via].push_back(static_cast<double>(now - std::stoll(std::string(digits))) / 1e6);
        }
        return true;
      };
      http::Interrupt never;
      if (!engine.stream(request, never)) return fmt::print("stream failed\n"), 1;
    }
  }
  fmt::print("per chunk ({} / {} / {} chunks): direct p50 {:.3f} p99 {:.3f} ms; through the translation p50 {:.3f} p99 {:.3f} ms, "
             "added p50 {:.3f} ms p99 {:.3f} ms (goal 0.3 / 1); relayed untranslated p50 {:.3f} p99 {:.3f} ms\n",
             chunk[0].size(), chunk[1].size(), chunk[2].size(), quantile(chunk[0], 0.5), quantile(chunk[0], 0.99),
             quantile(chunk[1], 0.5), quantile(chunk[1], 0.99), quantile(chunk[1], 0.5) - quantile(chunk[0], 0.5),
             quantile(chunk[1], 0.99) - quantile(chunk[0], 0.99), quantile(chunk[2], 0.5), quantile(chunk[2], 0.99));
  const auto late = [](const std::vector<double>& values) { return std::ranges::count_if(values, [](double v) { return v > 1.0; }); };
  const std::vector<double> bare = bare_handover(chunk[0].size());
  fmt::print("chunks over 1 ms: direct {}, through the translation {}, relayed {}; bare thread hand-over at the same pace "
             "p50 {:.3f} p99 {:.3f} max {:.3f} ms, {} of {} over 1 ms\n",
             late(chunk[0]), late(chunk[1]), late(chunk[2]), quantile(bare, 0.5), quantile(bare, 0.99),
             *std::ranges::max_element(bare), late(bare), bare.size());
  server->stop();
  provider.stop();
  (void)runtime.stop();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  if (const int failed = chunk_latency(); failed != 0) return failed;
  benchmark::Initialize(&argc, argv);
  Keeping reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto length : {kShort, kLong}) {
    const double reference = reporter.times[fmt::format("BM_NlohmannEvents/0/{}", length)];
    for (const auto piece : {1, 16, 256, 4096, 65536}) {
      const double feed = reporter.times[fmt::format("BM_Feed/{}/{}", piece, length)];
      fmt::print("feed, {} B pieces, {} deltas a block ({} KiB): {:.2f}x nlohmann alone (goal 2)\n", piece, length,
                 stream_of(static_cast<int>(length)).size() / 1024, feed / reference);
    }
  }
  for (const auto piece : {1, 65536}) {
    const double growth = reporter.times[fmt::format("BM_Feed/{}/{}", piece, kLong)] / reporter.times[fmt::format("BM_Feed/{}/{}", piece, kShort)];
    const double size = static_cast<double>(stream_of(kLong).size()) / static_cast<double>(stream_of(kShort).size());
    fmt::print("feed, {} B pieces: {:.2f}x the time for {:.2f}x the stream (linear: equal)\n", piece, growth, size);
  }
  benchmark::Shutdown();
  return 0;
}
