// The gateway beside a direct call to the same provider double, in one run:
// what the gateway adds to the time to the first byte, to each streamed
// chunk, to whole requests of three sizes and under 1, 16 and 64 windows at
// once, and its burst throughput against the direct one.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/gateway.hpp"
#include "agent/local_server.hpp"
#include "agent/recording_events.hpp"
#include "agent/shared.hpp"
#include "agent/usage.hpp"
#include "base/allocator.hpp"
#include "base/json.hpp"
#include "base/atomic_file.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"
#include "provider.hpp"

using namespace quorvane_agent;
using Clock = std::chrono::steady_clock;
namespace http = quorvane_base::http;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Picks a rank without interpolating: the index is q times the count, cut to a whole number and
// held to the last element. Of 60 values, 0.5 takes index 30, 0.99 takes 59, and 1.0 gives 60,
// held to 59, the maximum. Taken by value, as sorting must not reorder the caller's samples; an
// empty vector gives 0.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// Wires up both ends in the constructor and takes them down in the destructor. The route handler
// captures this, so the object must stay at one address while the server runs.
struct Bench {
  quorvane_fakes::ProviderDouble provider;
  quorvane_base::Runtime runtime;
  std::shared_ptr<Shared> shared;
  std::unique_ptr<LocalServer> server;
  http::Client engine = http::Client::create({}).value();
  std::filesystem::path folder;

  Bench() {
    // The gateway serves on a runtime of its own with one thread, so a
    // request and its upstream call never wait for another thread to wake;
    // GATEWAY_BENCH_THREADS=n shows the cost of a shared pool of n threads.
    const char* threads = std::getenv("GATEWAY_BENCH_THREADS");
    (void)runtime.start(threads != nullptr ? std::stoul(threads) : 1, 1);
    folder = quorvane_base::make_private_dir(std::filesystem::temp_directory_path(), "gateway-bench-").value();
    http::ClientOptions options;
    options.read_timeout = std::chrono::seconds(30);
    shared = std::make_shared<Shared>(std::make_shared<RecordingEvents>(), folder / "usage.jsonl",
                                      std::make_shared<HttpUpstream>(http::Client::create(options).value(), runtime));
    std::vector<Route> routes = {{"POST", "/w/{label}/v1/chat/completions",
                                  [this](ServerRequest in, Respond respond) { chat_route(shared, std::move(in), respond); },
                                  kChatBodyLimit, openai_error(413, "too large")}};
    // Started last, since a handler uses shared as soon as a request arrives.
    server = LocalServer::start(runtime, std::move(routes)).value();
  }
  ~Bench() {
    // The server was started on the runtime, so it stops while the runtime still runs. The folder
    // goes last, because the usage file named to Shared lies in it.
    server->stop();
    provider.stop();
    (void)runtime.stop();
    std::filesystem::remove_all(folder);
  }

  // Registers the label with the provider double as its upstream, which must happen before a
  // gateway request uses that label. Repeating an n, as the last section does with 0, sets the
  // same upstream again.
  std::string window(int n) {
    const std::string label = fmt::format("w{}", n);
    UpstreamCfg cfg;
    cfg.provider = "openai";
    cfg.endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
    cfg.model = "bench";
    shared->set_upstream(label, Upstream{cfg, std::nullopt});
    return label;
  }
  // Both ways carry the same method and body, so only the route differs. The gateway's URL names
  // the window, and the bearer token is the one shared gives for that same label.
  http::Request request(bool through, const std::string& label) {
    http::Request r;
    r.method = "POST";
    r.body = R"({"model":"bench","max_tokens":100,"messages":[{"role":"user","content":"hi"}]})";
    if (through) {
      r.url = fmt::format("http://127.0.0.1:{}/w/{}/v1/chat/completions", server->port(), label);
      r.headers = {{"Authorization", "Bearer " + shared->token_for(label)}};
    } else {
      r.url = fmt::format("http://127.0.0.1:{}/v1/chat/completions", provider.port());
    }
    return r;
  }
};

}  // namespace

int main() {
  quorvane_base::tune_allocator();
  // Lives until main returns, so the early returns with status 1 below also stop the servers and
  // remove the folder.
  Bench bench;
  const std::string label = bench.window(0);

  // For reading the per-request figure: what metering a whole 10 KB reply
  // costs the gateway before the reply's end goes out, beside building the
  // same document as values (how its usage used to be found).
  {
    const std::string reply = R"({"id":"x","choices":[{"message":{"content":")" + std::string(9'900, 'x') +
                              R"("}}],"usage":{"prompt_tokens":5,"completion_tokens":7}})";
    const int times = 500;
    // Counts the successes of both loops: 1,000 means that all 500 scans found the usage and all
    // 500 parses succeeded. Printing it keeps the work from being optimised away.
    std::size_t found = 0;
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
      UsageScanner scanner;
      scanner.feed(reply);
      found += scanner.usage().has_value();
    }
    const auto scanned = Clock::now();
    for (int i = 0; i < times; ++i) found += quorvane_base::parse_json(reply).ok();
    const auto built = Clock::now();
    fmt::print("metering a 10 KB reply: {:.1f} us; the document built as values: {:.1f} us ({} found)\n",
               ms(scanned - start) * 1000 / times, ms(built - scanned) * 1000 / times, found);
  }

  // Whole requests of three sizes, alternating direct and through the gateway.
  for (const std::size_t size : {10'000u, 200'000u, 1'500'000u}) {
    const int rounds = size > 1'000'000 ? 60 : 300;
    std::vector<double> direct, through;
    quorvane_fakes::ProviderAct act;
    // The wrapper takes 10 bytes, 8 before the padding and 2 after, so the body is exactly size
    // bytes long.
    act.body = "{\"pad\":\"" + std::string(size - 10, 'x') + "\"}";
    for (int i = 0; i < rounds * 2; ++i) bench.provider.script(act);
    for (int i = 0; i < rounds; ++i) {
      for (const bool via : {false, true}) {
        // Built before the clock starts, so the token lookup and the string formatting are not
        // counted.
        const auto request = bench.request(via, label);
        const auto start = Clock::now();
        const auto answer = bench.engine.send(request);
        (via ? through : direct).push_back(ms(Clock::now() - start));
        // An error reply or a cut body would distort the times, so a wrong length ends the run.
        // The comma expression prints, then yields 1 as the exit status.
        if (!answer || answer->body.size() != act.body.size()) return fmt::print("request failed\n"), 1;
      }
    }
    // The added figures are differences between two quantiles, not quantiles of the paired
    // differences.
    fmt::print("request {:>9} B: direct p50 {:.3f} ms p99 {:.3f} ms; gateway p50 {:.3f} ms p99 {:.3f} ms; added p50 {:.3f} ms p99 {:.3f} ms\n",
               size, quantile(direct, 0.5), quantile(direct, 0.99), quantile(through, 0.5), quantile(through, 0.99),
               quantile(through, 0.5) - quantile(direct, 0.5), quantile(through, 0.99) - quantile(direct, 0.99));
  }

  // A paced stream whose chunks carry the moment they were written.
  {
    // Indexed by via: 0 holds the direct samples, 1 those through the gateway.
    std::vector<double> first[2], chunk[2];
    quorvane_fakes::ProviderAct act;
    act.kind = quorvane_fakes::ProviderAct::Kind::chunked;
    act.content_type = "text/event-stream";
    act.stamped = true;
    act.pace = std::chrono::milliseconds(2);
    for (int i = 0; i < 100; ++i) act.pieces.push_back(R"(data: {"stamp":"{stamp}","choices":[{"delta":{"content":"tok"}}]})" "\n\n");
    for (int round = 0; round < 20; ++round) {
      for (const bool via : {false, true}) {
        bench.provider.script(act);
        auto request = bench.request(via, label);
        const auto start = Clock::now();
        bool seen_first = false;
        request.on_body = [&](std::string_view piece) {
          const auto now = Clock::now();
          if (!seen_first) first[via].push_back(ms(now - start)), seen_first = true;
          // One piece may hold several events, so the search resumes after each match. The stamp
          // starts 9 characters on, past the key, colon and opening quote; std::stoll stops at the
          // first non-digit.
          for (auto at = piece.find("\"stamp\":\""); at != std::string_view::npos; at = piece.find("\"stamp\":\"", at + 1)) {
            const auto sent = std::stoll(std::string(piece.substr(at + 9, 19)));
            // The stamp must come from the same steady clock and count nanoseconds too; dividing
            // by 1e6 gives milliseconds, so a gap of 150,000 is 0.15 ms.
            chunk[via].push_back(static_cast<double>(now.time_since_epoch().count() - sent) / 1e6);
          }
          return true;
        };
        http::Interrupt never;
        if (!bench.engine.stream(request, never)) return fmt::print("stream failed\n"), 1;
      }
    }
    fmt::print("first byte: direct p50 {:.3f} ms, gateway p50 {:.3f} ms, added {:.3f} ms\n", quantile(first[0], 0.5),
               quantile(first[1], 0.5), quantile(first[1], 0.5) - quantile(first[0], 0.5));
    fmt::print("per chunk ({} chunks each): direct p50 {:.3f} p99 {:.3f} max {:.3f} ms; gateway p50 {:.3f} p99 {:.3f} max {:.3f} ms; "
               "added p50 {:.3f} p99 {:.3f} ms\n",
               chunk[0].size(), quantile(chunk[0], 0.5), quantile(chunk[0], 0.99), quantile(chunk[0], 1.0),
               quantile(chunk[1], 0.5), quantile(chunk[1], 0.99), quantile(chunk[1], 1.0),
               quantile(chunk[1], 0.5) - quantile(chunk[0], 0.5), quantile(chunk[1], 0.99) - quantile(chunk[0], 0.99));
  }

  // Burst: 32 MiB as fast as the double writes it.
  {
    double seconds[2] = {0, 0};
    quorvane_fakes::ProviderAct act;
    act.kind = quorvane_fakes::ProviderAct::Kind::chunked;
    act.content_type = "text/event-stream";
    // 512 pieces of 64 KiB make 33,554,432 bytes. This line, the length check after each stream
    // and the 32.0 in the rate must change together.
    act.pieces.assign(512, std::string(64 * 1024, 'b'));
    for (int round = 0; round < 3; ++round) {
      for (const bool via : {false, true}) {
        bench.provider.script(act);
        auto request = bench.request(via, label);
        std::size_t got = 0;
        request.on_body = [&](std::string_view piece) { return got += piece.size(), true; };
        http::Interrupt never;
        const auto start = Clock::now();
        if (!bench.engine.stream(request, never) || got != 512u * 64 * 1024) return fmt::print("burst failed\n"), 1;
        seconds[via] += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    const double mib = 3 * 32.0;
    fmt::print("burst: direct {:.0f} MiB/s, gateway {:.0f} MiB/s, gateway/direct {:.2f}\n", mib / seconds[0], mib / seconds[1],
               seconds[0] / seconds[1]);
  }

  // Windows at once, each sending 10 KB requests.
  for (const int windows : {1, 16, 64}) {
    std::vector<std::string> labels;
    for (int w = 0; w < windows; ++w) labels.push_back(bench.window(w));
    double p50[2];
    for (const bool via : {false, true}) {
      const int each = 20;
      quorvane_fakes::ProviderAct act;
      act.body = "{\"pad\":\"" + std::string(9'990, 'x') + "\"}";
      for (int i = 0; i < windows * each; ++i) bench.provider.script(act);
      // Sized before the threads start and not resized while they run; each thread appends only to
      // its own times[w], so no lock is needed.
      std::vector<std::vector<double>> times(windows);
      std::vector<std::thread> threads;
      for (int w = 0; w < windows; ++w) {
        // w is copied because the loop changes it; what is captured by reference outlives the
        // threads, which are joined before this scope ends.
        threads.emplace_back([&, w] {
          auto client = http::Client::create({}).value();
          for (int i = 0; i < each; ++i) {
            // Here the clock also covers building the request, with the token lookup when it goes
            // through the gateway.
            const auto start = Clock::now();
            (void)client.send(bench.request(via, labels[w]));
            times[w].push_back(ms(Clock::now() - start));
          }
        });
      }
      for (auto& thread : threads) thread.join();
      std::vector<double> all;
      // The requests of all windows are pooled, so at 64 windows the median is taken over 1,280
      // times.
      for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
      p50[via] = quantile(all, 0.5);
    }
    fmt::print("{:>2} windows at once, 10 KB: direct p50 {:.3f} ms, gateway p50 {:.3f} ms, added {:.3f} ms\n", windows, p50[0],
               p50[1], p50[1] - p50[0]);
  }
  return 0;
}
