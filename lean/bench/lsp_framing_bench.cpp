// How fast the Lean server's output reader keeps up with its pipe: messages
// of a realistic size (a published diagnostics list, 2.6 kB) go through a
// pipe from a writer thread, and the server's own reader and router threads
// do with them what they do in the server: read into the decoder's buffer,
// cut frames and hand them over; route each by id and method, and keep the
// text of a publication for a document being checked, for the check that
// waits for it. The reference, measured in the same run, is a raw copy of the
// same bytes through the same pipe. Both are timed over several rounds,
// taking turns, and the best round of each counts. It also prints each
// thread's processor time per message, which says what a busy machine hides:
// which thread sets the pace. For comparison it times framing into whole JSON
// values (how the reader worked at first) and the encoder.
//
//   lean_framing_bench [messages] [rounds]

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/allocator.hpp"
#include "lean/lsp.hpp"
#include "lean/server_impl.hpp"
#include "lean/server_route.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 65536;  // what the server's reader reads at once

// A publishDiagnostics of a text with eight messages, as Lean writes them.
json realistic_message(std::size_t n) {
  json diagnostics = json::array();
  for (int i = 0; i < 8; ++i) {
    diagnostics.push_back({
        {"range", {{"start", {{"line", i * 3}, {"character", 2}}}, {"end", {{"line", i * 3 + 1}, {"character", 17}}}}},
        {"fullRange", {{"start", {{"line", i * 3}, {"character", 2}}}, {"end", {{"line", i * 3 + 1}, {"character", 17}}}}},
        {"severity", 1 + i % 3},
        {"source", "Lean 4"},
        {"message", fmt::format("unsolved goals\nn : ℕ\nh : 0 < n\n⊢ n * (n + 1) / 2 = ∑ i ∈ Finset.range (n + 1), i  -- {}", n)},
    });
  }
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", "file:///home/reader/packs/college-demo/QuorvaneCheck12.lean"}, {"version", 1},
                      {"diagnostics", diagnostics}}}};
}

// Processor time of the calling thread, in seconds.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double seconds = 0;         // from the first write to the last byte handled
  double writer_seconds = 0;  // processor time of the writing thread
  double reader_seconds = 0;  // processor time of the thread that called `read`
};

// Writes `stream` into a fresh pipe from a thread while `read` drains the
// other end.
template <class Read>
Timing through_pipe(const std::string& stream, Read read) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  Timing timing;
  const auto start = Clock::now();
  std::thread writer([&] {
    const double started = thread_seconds();
    std::size_t done = 0;
    while (done < stream.size()) {
      const ssize_t n = ::write(ends[1], stream.data() + done, std::min(kChunk, stream.size() - done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    timing.writer_seconds = thread_seconds() - started;
  });
  const double started = thread_seconds();
  read(ends[0]);
  timing.reader_seconds = thread_seconds() - started;
  writer.join();
  ::close(ends[0]);
  timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string stream;
  for (std::size_t i = 0; i < count; ++i) stream += quorvane_lean::lsp::encode(realistic_message(i));
  const double size = static_cast<double>(stream.size()) / static_cast<double>(count);

  std::vector<char> buffer(kChunk);
  // The reader's stop pipe, never written.
  int never[2];
  if (::pipe(never) != 0) std::abort();
  const int never_fd = never[0];
  double raw = 1e30;
  double routed = 1e30;
  // The least processor time of any round, per thread.
  double raw_writer = 1e30, raw_reader = 1e30, server_reader = 1e30, server_router = 1e30;
  bool lost = false;
  for (int round = 0; round < rounds; ++round) {
    std::size_t copied = 0;
    const Timing copy = through_pipe(stream, [&](int fd) {
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) copied += static_cast<std::size_t>(n);
    });
    raw = std::min(raw, copy.seconds);
    raw_writer = std::min(raw_writer, copy.writer_seconds);
    raw_reader = std::min(raw_reader, copy.reader_seconds);

    // As the server's output reader and router, with the server's own code
    // and a server state in which the document is being checked. The round
    // ends when the router has routed the last message.
    quorvane_lean::server::ServerState state;
    state.open_documents.insert(realistic_message(0)["params"]["uri"].get<std::string>());
    state.stderr_ended = true;
    quorvane_lean::server::StdinWriter writer;
    double router_seconds = 0;
    const Timing route = through_pipe(stream, [&](int fd) {
      quorvane_lean::server::FrameQueue frames;
      std::thread router([&] {
        const double started = thread_seconds();
        quorvane_lean::server::route_output(state, frames, writer, std::chrono::seconds(1));
        router_seconds = thread_seconds() - started;
      });
      quorvane_lean::server::read_output(state, frames, fd, never_fd, std::chrono::milliseconds(0));
      router.join();
    });
    routed = std::min(routed, route.seconds);
    server_reader = std::min(server_reader, route.reader_seconds);
    server_router = std::min(server_router, router_seconds);
    const std::string last = quorvane_lean::lsp::encode(realistic_message(count - 1));
    const bool kept = state.diagnostics.size() == 1 && last.ends_with(state.diagnostics.begin()->second) &&
                      state.closed == "the server closed its output";
    lost = lost || copied != stream.size() || !kept;
  }

  // Framing into whole JSON values, as the reader did before: one round.
  std::size_t decoded = 0;
  const double whole = through_pipe(stream, [&](int fd) {
    quorvane_lean::lsp::Decoder decoder;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      decoder.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      while (std::holds_alternative<json>(decoder.next_message())) ++decoded;
    }
  }).seconds;

  const auto encode_start = Clock::now();
  std::size_t encoded_bytes = 0;
  const json sample = realistic_message(0);
  for (std::size_t i = 0; i < count; ++i) encoded_bytes += quorvane_lean::lsp::encode(sample).size();
  const double encode = std::chrono::duration<double>(Clock::now() - encode_start).count();

  if (lost || decoded != count) {
    std::fprintf(stderr, "lost data: a round copied or routed less than it was sent\n");
    return 1;
  }
  const double mb = static_cast<double>(stream.size()) / 1e6;
  const auto per_second = static_cast<double>(count);
  fmt::print("{} messages of {:.0f} bytes ({:.1f} MB), best of {} rounds each\n", count, size, mb, rounds);
  fmt::print("raw pipe copy:          {:>10.0f} messages/s  {:>8.1f} MB/s\n", per_second / raw, mb / raw);
  fmt::print("framing and routing:    {:>10.0f} messages/s  {:>8.1f} MB/s\n", per_second / routed, mb / routed);
  fmt::print("framing into JSON values:{:>9.0f} messages/s  {:>8.1f} MB/s  (one round)\n", per_second / whole, mb / whole);
  fmt::print("framing encode:         {:>10.0f} messages/s  {:>8.1f} MB/s\n", per_second / encode,
             static_cast<double>(encoded_bytes) / encode / 1e6);
  // With processors to spare the slowest thread sets the pace; on a busy
  // machine, where the threads wait for processors, rather their sum.
  const auto ns = [&](double seconds) { return seconds / per_second * 1e9; };
  fmt::print("processor time per message, least of the rounds: raw copy: writer {:.0f} ns, reader {:.0f} ns; "
             "server: reader {:.0f} ns, router {:.0f} ns\n",
             ns(raw_writer), ns(raw_reader), ns(server_reader), ns(server_router));
  fmt::print("framing and routing / raw copy: {:.3f} of the raw throughput\n", raw / routed);
  return 0;
}
