// How long one search across the five catalogues takes, beside the one
// request it cannot be faster than: the slowest catalogue's. The doubles
// answer after 100 ms (Crossref), 300 ms (arXiv), 800 ms (DBLP) and
// 1500 ms (OpenAlex), and Wikidata's three requests after 200 ms each, with
// pacing off so runs do not queue behind each other. The median of 20
// searches is set beside the median of 5 bare GETs of the slowest double's
// answer, in the same run; the goal is a ratio of 1.1 or less.
//
// Then, with the catalogues' own pacing intervals (arXiv 3 s, DBLP 1 s,
// Crossref 0.5 s, the others 0.2 s) and doubles that answer at once: how
// long ten back-to-back searches queue, and how long 50 checks by title
// take, where arXiv's interval should be the whole cost.
//
//   refs_search_bench [searches=20] [queued=10] [checks=50]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/allocator.hpp"
#include "base/http_client.hpp"
#include "refs/check.hpp"
#include "refs/client.hpp"
#include "refs/search.hpp"
#include "refs/tests/doubles.hpp"
#include "refs/tests/search_doubles.hpp"

namespace {

using namespace quorvane_refs;
using namespace quorvane_refs::testing;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The counted doubles' answers, each after `delay`.
void delay_answers(CatalogueDoubles& doubles, std::chrono::milliseconds crossref, std::chrono::milliseconds arxiv,
                   std::chrono::milliseconds dblp, std::chrono::milliseconds openalex, std::chrono::milliseconds wikidata) {
  serve_counted(doubles);
  auto late = [](LoopbackServer::Handler handler, std::chrono::milliseconds delay) {
    return [handler, delay](const SeenRequest& request) {
      std::this_thread::sleep_for(delay);
      return handler(request);
    };
  };
  doubles.on_crossref = late(doubles.on_crossref, crossref);
  doubles.on_arxiv = late(doubles.on_arxiv, arxiv);
  doubles.on_dblp = late(doubles.on_dblp, dblp);
  doubles.on_openalex = late(doubles.on_openalex, openalex);
  doubles.on_wikidata = late(doubles.on_wikidata, wikidata);
}

int count_arg(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  int value = std::atoi(argv[index]);
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const int searches = count_arg(argc, argv, 1, 20);
  const int queued = count_arg(argc, argv, 2, 10);
  const int checks = count_arg(argc, argv, 3, 50);

  {
    CatalogueDoubles doubles;
    delay_answers(doubles, 100ms, 300ms, 800ms, 1500ms, 200ms);
    ClientOptions options = doubles.options();
    options.pacing = std::make_shared<PacingTable>(quorvane_refs::Clock::steady());
    options.intervals = {0ms, 0ms, 0ms, 0ms};
    Client client = CatalogueDoubles::client(options);

    auto bare = quorvane_base::http::Client::create({});
    if (!bare) {
      fmt::print(stderr, "{}\n", bare.message());
      return 1;
    }
    const std::string slowest = query_url(doubles.openalex.endpoint().url("/works"), {{"search", "groups of order"}, {"per-page", "8"}});
    std::vector<double> bare_times;
    for (int i = 0; i < 5; ++i) {
      auto start = Steady::now();
      auto answer = bare->get(slowest);
      bare_times.push_back(seconds_since(start));
      if (!answer || answer->status != 200) {
        fmt::print(stderr, "the bare request failed\n");
        return 1;
      }
    }
    std::vector<double> search_times;
    std::size_t found = 0;
    for (int i = 0; i < searches; ++i) {
      auto start = Steady::now();
      RefsSearch answer = client.search(kGroupsQuery, 8);
      search_times.push_back(seconds_since(start));
      found += answer.found.size();
      if (!answer.failed.empty()) {
        fmt::print(stderr, "{} failed: {}\n", answer.failed.front().first, answer.failed.front().second);
        return 1;
      }
    }
    double ours = median(search_times);
    double reference = median(bare_times);
    fmt::print("search, 5 catalogues at 100/300/800/1500 ms and Wikidata 3 x 200 ms, {} runs ({} records each)\n", searches,
               found / static_cast<std::size_t>(searches));
    fmt::print("  median search       {:.3f} s (fastest {:.3f}, slowest {:.3f})\n", ours,
               *std::min_element(search_times.begin(), search_times.end()),
               *std::max_element(search_times.begin(), search_times.end()));
    fmt::print("  bare slowest GET    {:.3f} s (median of 5)\n", reference);
    fmt::print("  ratio               {:.3f} (goal 1.1 or less)\n\n", ours / reference);
  }

  {
    CatalogueDoubles doubles;
    serve_counted(doubles);
    ClientOptions options = doubles.options();
    options.pacing = std::make_shared<PacingTable>(quorvane_refs::Clock::steady());
    options.intervals = PacingIntervals{};
    Client client = CatalogueDoubles::client(options);
    std::vector<double> each;
    auto start = Steady::now();
    for (int i = 0; i < queued; ++i) {
      auto one = Steady::now();
      (void)client.search(kGroupsQuery, 8);
      each.push_back(seconds_since(one));
    }
    double total = seconds_since(start);
    double floor = 3.0 * (queued - 1);
    fmt::print("{} back-to-back searches, default pacing, doubles answering at once\n", queued);
    fmt::print("  total               {:.3f} s (arXiv's interval alone: {:.1f} s)\n", total, floor);
    fmt::print("  first search        {:.3f} s, later ones median {:.3f} s\n\n", each.front(),
               median(std::vector<double>(each.begin() + (queued > 1 ? 1 : 0), each.end())));
  }

  {
    CatalogueDoubles doubles;
    serve_recorded(doubles);
    ClientOptions options = doubles.options();
    options.pacing = std::make_shared<PacingTable>(quorvane_refs::Clock::steady());
    options.intervals = PacingIntervals{};
    Client client = CatalogueDoubles::client(options);
    const nlohmann::json entry = {{"title", "The order of a finite group"},
                                  {"author", {{{"family", "Hall"}}}},
                                  {"issued", {{"date-parts", {{1965}}}}}};
    auto start = Steady::now();
    int confirmed = 0;
    for (int i = 0; i < checks; ++i) confirmed += check::run(client, entry).status == Status::confirmed ? 1 : 0;
    double total = seconds_since(start);
    double floor = 3.0 * (checks - 1);
    fmt::print("{} checks by title, default pacing, doubles answering at once ({} confirmed)\n", checks, confirmed);
    fmt::print("  total               {:.3f} s (arXiv's interval alone: {:.1f} s)\n", total, floor);
    fmt::print("  beyond the interval {:.3f} s ({:.1f} ms a check)\n", total - floor, (total - floor) * 1000 / checks);
  }
  return 0;
}
