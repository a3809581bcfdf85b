// How fast the LSP framing layer reads a Lean server's output: messages of a
// realistic size (a published diagnostics list) go through a pipe from a
// writer thread, and the reader decodes them into JSON values. The reference,
// measured in the same run, is a raw copy of the same bytes through the same
// pipe. Prints messages per second for both and their ratio, with the JSON
// reader alone on the same bodies and the encoder, to show where time goes.
//
//   lean_framing_bench [messages]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "lean/lsp.hpp"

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

// Writes `stream` into a fresh pipe from a thread while `read` drains the
// other end; answers the seconds taken.
template <class Read>
double through_pipe(const std::string& stream, Read read) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  const auto start = Clock::now();
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < stream.size()) {
      const ssize_t n = ::write(ends[1], stream.data() + done, std::min(kChunk, stream.size() - done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  read(ends[0]);
  writer.join();
  ::close(ends[0]);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  std::string stream;
  for (std::size_t i = 0; i < count; ++i) stream += quorvane_lean::lsp::encode(realistic_message(i));
  const double size = static_cast<double>(stream.size()) / static_cast<double>(count);

  std::vector<char> buffer(kChunk);
  std::size_t copied = 0;
  const double raw = through_pipe(stream, [&](int fd) {
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) copied += static_cast<std::size_t>(n);
  });

  std::size_t decoded = 0;
  const double framed = through_pipe(stream, [&](int fd) {
    quorvane_lean::lsp::Decoder decoder;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      decoder.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      for (;;) {
        auto next = decoder.next_message();
        if (!std::holds_alternative<json>(next)) break;
        ++decoded;
      }
    }
  });

  // Where the decoder's time goes: the JSON reader alone on the same bodies.
  const std::string body = realistic_message(0).dump();
  const auto parse_start = Clock::now();
  std::size_t parsed = 0;
  for (std::size_t i = 0; i < count; ++i) parsed += quorvane_base::parse_json(body).ok();
  const double parse = std::chrono::duration<double>(Clock::now() - parse_start).count();

  const auto encode_start = Clock::now();
  std::size_t encoded_bytes = 0;
  const json sample = realistic_message(0);
  for (std::size_t i = 0; i < count; ++i) encoded_bytes += quorvane_lean::lsp::encode(sample).size();
  const double encode = std::chrono::duration<double>(Clock::now() - encode_start).count();

  if (copied != stream.size() || decoded != count || parsed != count) {
    std::fprintf(stderr, "lost data: copied %zu of %zu bytes, decoded %zu of %zu messages\n", copied,
                 stream.size(), decoded, count);
    return 1;
  }
  fmt::print("{} messages of {:.0f} bytes ({:.1f} MB)\n", count, size, static_cast<double>(stream.size()) / 1e6);
  fmt::print("raw pipe copy:   {:>10.0f} messages/s  {:>8.1f} MB/s\n", count / raw, stream.size() / raw / 1e6);
  fmt::print("framing decode:  {:>10.0f} messages/s  {:>8.1f} MB/s\n", count / framed, stream.size() / framed / 1e6);
  fmt::print("JSON reader only:{:>10.0f} messages/s\n", count / parse);
  fmt::print("framing encode:  {:>10.0f} messages/s  {:>8.1f} MB/s\n", count / encode, encoded_bytes / encode / 1e6);
  fmt::print("decode / raw copy: {:.3f} of the raw throughput\n", raw / framed);
  return 0;
}
