// How fast catalogue answers become records, beside Python doing the same
// with xml.etree and json in the same run. The answers are of the recorded
// shapes: an arXiv feed of 2,000 entries, a Crossref search of 1,000 items,
// 200 OpenAlex works and a Wikidata answer of 50 items with its labels. Ours
// reads each answer and builds every record (best of seven, as builds
// running beside it make single runs vary); so does catalogue_bench.py.
// Each side runs in five processes of its own, in turns (see main).
// Prints both times and the ratio ours / Python, and beside them the part of
// ours that is freeing the records: thousands of nlohmann values of small
// allocations each.
//
//   refs_catalogue_bench         (--ours: one process of ours, for the rounds)

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "base/allocator.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/json.hpp"
#include "base/paths.hpp"
#include "refs/arxiv.hpp"
#include "refs/crossref.hpp"
#include "refs/openalex.hpp"
#include "refs/tests/synthetic_answers.hpp"
#include "refs/wikidata.hpp"

namespace {

using namespace quorvane_refs;

// The answers both sides read, of the recorded shapes.
struct Answers {
  std::string feed = testing::synthetic_feed(2000);
  std::string crossref = testing::synthetic_crossref(1000);
  std::string openalex = testing::synthetic_openalex(200);
  std::string wikidata = testing::synthetic_wikidata(50);
  std::string labels = testing::synthetic_wikidata_labels();
};

std::vector<Found> records_from(const Answers& answers) {
  // Each answer goes through the reader the program sends it to.
  std::vector<Found> found = arxiv::parse(answers.feed);
  Search crossref_records = crossref::read_search(answers.crossref);
  std::move(crossref_records->begin(), crossref_records->end(), std::back_inserter(found));
  Search openalex_records = openalex::read_search(answers.openalex);
  std::move(openalex_records->begin(), openalex_records->end(), std::back_inserter(found));
  // Wikidata's answers are a few items each and stay nlohmann values (its
  // reader merges entities across requests); each is kept in a local, as a
  // loop over a member of a temporary would outlive the temporary.
  const nlohmann::json labels = *quorvane_base::parse_json(answers.labels);
  const nlohmann::json wikidata_value = *quorvane_base::parse_json(answers.wikidata);
  for (const auto& [id, item] : member(wikidata_value, "entities").items()) {
    if (auto record = wikidata::from_item(item, member(labels, "entities"))) found.push_back(std::move(*record));
  }
  return found;
}

// Runs of each side; the best counts. catalogue_bench.py makes as many.
constexpr int kRuns = 7;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processes each side runs in, in turns.
constexpr int kRounds = 5;

struct OursBest {
  double seconds = 1e300;
  double freeing = 1e300;
  std::size_t records = 0;
};

// Ours, best of kRuns in this process.
OursBest time_ours() {
  const Answers answers;
  OursBest best;
  for (int run = 0; run < kRuns; ++run) {
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point read;
    {
      const std::vector<Found> found = records_from(answers);
      best.records = found.size();
      read = std::chrono::steady_clock::now();
    }
    // Freeing the records is part of the run, as it is of Python's. It is
    // timed here, where it happens, rather than on a copy of records kept
    // alive: such a copy lies at the top of the heap, goes back to the
    // system when freed and is faulted in again by the next copy, which no
    // run here meets.
    best.seconds = std::min(best.seconds, seconds_since(start));
    best.freeing = std::min(best.freeing, seconds_since(read));
  }
  return best;
}

// A run of one side in a process of its own: prints its answer's numbers, or
// says why it could not run.
quorvane_base::Result<std::string> run_side(const std::filesystem::path& program, std::vector<std::string> args) {
  quorvane_base::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
  auto run = quorvane_base::run(spec, "", std::chrono::minutes(10));
  if (!run) return quorvane_base::fail(run.message());
  if (!run->status.success()) return quorvane_base::fail(run->stderr_tail);
  return run->stdout_bytes;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  if (argc > 1 && std::string_view(argv[1]) == "--ours") {
    const OursBest ours = time_ours();
    fmt::print("{} {} {}\n", ours.records, ours.seconds, ours.freeing);
    return 0;
  }

  auto folder = quorvane_base::make_private_dir(quorvane_base::temp_dir(), "quorvane-catalogue-bench-");
  if (!folder) {
    fmt::print(stderr, "{}\n", folder.message());
    return 1;
  }
  const Answers answers;
  const std::pair<const char*, const std::string*> files[] = {{"arxiv.xml", &answers.feed},
                                                              {"crossref.json", &answers.crossref},
                                                              {"openalex.json", &answers.openalex},
                                                              {"wikidata.json", &answers.wikidata},
                                                              {"labels.json", &answers.labels}};
  for (const auto& [name, text] : files) {
    if (auto written = quorvane_base::write_file_atomically(*folder / name, *text); !written) {
      fmt::print(stderr, "{}\n", written.message());
      std::filesystem::remove_all(*folder);
      return 1;
    }
  }

  // Work on this machine runs either fast or up to twice as slow, whichever
  // side it is, in spells that last a process's whole life or longer, so
  // runs in one process cannot leave a slow spell. Each side runs in kRounds
  // processes of its own, in turns, and each side's best counts: a slow spell
  // then falls on one side alone less often.
  OursBest ours;
  double theirs = 1e300;
  std::size_t their_records = 0;
  std::string failure;
  for (int round = 0; round < kRounds && failure.empty(); ++round) {
    auto ours_answer = run_side("/proc/self/exe", {"--ours"});
    auto python_answer = run_side("/usr/bin/python3", {REFS_CATALOGUE_BENCH_PY, folder->string(), std::to_string(kRuns)});
    if (!ours_answer) {
      failure = "ours: not run (" + ours_answer.message() + ")";
    } else if (!python_answer) {
      failure = "python: not run (" + python_answer.message() + ")";
    } else {
      std::istringstream ours_numbers(*ours_answer);
      OursBest round_best;
      ours_numbers >> round_best.records >> round_best.seconds >> round_best.freeing;
      ours.records = round_best.records;
      ours.seconds = std::min(ours.seconds, round_best.seconds);
      ours.freeing = std::min(ours.freeing, round_best.freeing);
      std::istringstream their_numbers(*python_answer);
      double round_theirs = 1e300;
      their_numbers >> their_records >> round_theirs;
      theirs = std::min(theirs, round_theirs);
    }
  }
  std::filesystem::remove_all(*folder);
  if (!failure.empty()) {
    fmt::print("{}\n", failure);
    return 1;
  }
  fmt::print("answers: {:.1f} MB, {} records\n",
             (answers.feed.size() + answers.crossref.size() + answers.openalex.size() + answers.wikidata.size()) / 1048576.0,
             ours.records);
  fmt::print("ours (parse and records; best of {} in each of {} processes): {:.4f} s\n", kRuns, kRounds, ours.seconds);
  fmt::print("  of which freeing the records: {:.4f} s\n", ours.freeing);
  fmt::print("python xml.etree + json (best of {} in each of {} processes): {:.4f} s, {} records\n", kRuns, kRounds,
             theirs, their_records);
  fmt::print("ratio ours / python: {:.3f} (freeing the records: {:.3f})\n", ours.seconds / theirs, ours.freeing / theirs);
  return 0;
}
