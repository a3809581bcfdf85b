// Loading and searching a generated Mathlib-sized declaration index, each
// beside a reference measured in the same run:
//   - loading beside a plain pass over the same lines: simdjson's parser on
//     every line and ICU's lower-casing of every name and docstring;
//   - each query beside `rg -F -c -j1` looking for the query's words (its
//     terms and their alternatives) in a file of the same lowered text.
// Ours runs as the program runs it, its work shared with the blocking pool
// of a runtime; the same on the calling thread alone is printed beside it.
// Usage: search_bench [ENTRIES] (default 300000). Prints milliseconds and
// the ratios ours / reference.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>
#include <unicode/ucasemap.h>

#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "bench/index_generator.hpp"
#include "lean/index.hpp"
#include "lean/search.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace search = quorvane_lean::search;
using Clock = std::chrono::steady_clock;

// The machine's load average over the last minute, as /proc/loadavg says.
std::string machine_load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "unknown" : one;
}

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double median;
  double p95;
};
Spread spread(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]; };
  return {at(0.5), at(0.95)};
}

// The reference load: every line parsed by simdjson, every name and
// docstring lower-cased by ICU; answers a checksum so nothing is skipped.
std::size_t reference_load(const fs::path& file) {
  simdjson::padded_string text;
  if (simdjson::padded_string::load(file.string()).get(text)) return 0;
  simdjson::dom::parser parser;
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  std::string lowered;
  std::size_t sum = 0;
  const std::string_view all(text.data(), text.size());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    simdjson::dom::element line;
    if (!parser.parse(all.data() + start, end - start, false).get(line)) {
      for (const char* key : {"n", "d"}) {
        std::string_view field;
        if (line[key].get_string().get(field)) continue;
        lowered.resize(field.size() * 3 / 2 + 8);
        status = U_ZERO_ERROR;
        sum += static_cast<std::size_t>(ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()),
                                                             field.data(), static_cast<int32_t>(field.size()), &status));
      }
    }
    start = end + 1;
  }
  ucasemap_close(map);
  return sum;
}

// One run of ripgrep counting the lines with any of `words`.
double ripgrep_millis(const std::vector<std::string>& words, const fs::path& file) {
  std::vector<std::string> args = {"rg", "-F", "-c", "-j1"};
  for (const auto& word : words) {
    args.push_back("-e");
    args.push_back(word);
  }
  args.push_back(file.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double took = millis_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const std::size_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300'000;
  auto folder = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-search-bench");
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.message().c_str());
    return 1;
  }
  const fs::path index_file = *folder / "index.jsonl";
  const fs::path lowered_file = *folder / "lowered.txt";
  {
    const std::string text = quorvane_bench::IndexGenerator().generate(entries);
    std::ofstream(index_file, std::ios::binary) << text;
    fmt::print("index: {} declarations, {:.1f} MiB; {} processors, load {}\n", entries,
               static_cast<double>(text.size()) / (1 << 20), std::thread::hardware_concurrency(), machine_load());
  }

  quorvane_base::Runtime runtime;
  if (auto started = runtime.start(1); !started) {
    std::fprintf(stderr, "%s\n", started.message().c_str());
    return 1;
  }
  const search::Helpers pool = [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); };

  // Loading, the median of seven each way after one warm-up of the page
  // cache, taking turns.
  std::vector<double> ours, alone, reference;
  std::size_t checksum = reference_load(index_file);
  std::optional<search::Index> index;
  for (int i = 0; i < 7; ++i) {
    for (const bool shared : {true, false}) {
      const auto start = Clock::now();
      auto loaded = search::Index::load(index_file, shared ? pool : search::Helpers{});
      (shared ? ours : alone).push_back(millis_since(start));
      if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.message().c_str());
        return 1;
      }
      index.reset();
      index.emplace(std::move(*loaded));
    }
    const auto start = Clock::now();
    checksum += reference_load(index_file);
    reference.push_back(millis_since(start));
  }
  const Spread load = spread(ours), load_alone = spread(alone), load_reference = spread(reference);
  fmt::print("load: median {:.0f} ms (one thread {:.0f} ms); simdjson + ICU reference {:.0f} ms; ratio {:.2f} (checksum {})\n",
             load.median, load_alone.median, load_reference.median, load.median / load_reference.median, checksum % 997);
  // The index searched is one loaded with the pool, as the program loads it.
  {
    auto loaded = search::Index::load(index_file, pool);
    index.reset();
    index.emplace(std::move(*loaded));
  }
  const search::Index single = search::Index::load(index_file).value();

  {
    std::ofstream out(lowered_file, std::ios::binary);
    out << index->lowered_names() << index->lowered_docs();
  }

  const char* queries[] = {"comm",   "le_iff", "a + b ≤ c", "0 < x", "|x|", "\\sum", "positive continuous function",
                           "x = y"};
  fmt::print("{:<30} {:>10} {:>10} {:>10} {:>10} {:>10} {:>8}\n", "query", "median ms", "p95 ms", "one thread",
             "rg median", "rg p95", "ratio");
  for (const char* query : queries) {
    std::vector<std::string> words;
    for (const auto& term : search::read_query(query).terms) {
      words.push_back(term.text);
      for (auto alternative : term.alternatives) words.emplace_back(alternative);
    }
    // Warm, and the same answer either way.
    std::vector<std::size_t> shared_order, alone_order;
    for (const search::Entry* entry : index->search(query, 200)) shared_order.push_back(entry - index->entries().data());
    for (const search::Entry* entry : single.search(query, 200)) alone_order.push_back(entry - single.entries().data());
    if (shared_order != alone_order) {
      std::fprintf(stderr, "%s: the pool and one thread answered differently\n", query);
      return 1;
    }
    std::size_t found = shared_order.size();
    std::vector<double> times, alone_times, rg_times;
    // Taking turns, so that a change in the machine's load falls on all three.
    for (int i = 0; i < 30; ++i) {
      auto start = Clock::now();
      found = index->search(query, 200).size();
      times.push_back(millis_since(start));
      if (i % 3 == 0) {
        start = Clock::now();
        (void)single.search(query, 200);
        alone_times.push_back(millis_since(start));
        rg_times.push_back(ripgrep_millis(words, lowered_file));
      }
    }
    const Spread s = spread(times), a = spread(alone_times), r = spread(rg_times);
    fmt::print("{:<30} {:>10.2f} {:>10.2f} {:>10.2f} {:>10.2f} {:>10.2f} {:>8.2f}  ({} found)\n", query, s.median,
               s.p95, a.median, r.median, r.p95, s.median / r.median, found);
  }
  fmt::print("load at the end: {}\n", machine_load());
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
  (void)runtime.stop();
  return 0;
}
