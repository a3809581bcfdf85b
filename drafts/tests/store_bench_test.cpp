// Speed of the draft store, beside Python's zipfile doing the same reads and
// writes in the same run: the ratios are the figures, not the times. Run on
// request, in a build without sanitizers:
//
//   {build}/drafts/quorvane_drafts_tests --gtest_also_run_disabled_tests
//       --gtest_filter='DraftBenchmark.*'

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

#include "drafts/store.hpp"
#include "drafts/tests/test_support.hpp"

namespace quorvane_drafts {
namespace {

using namespace testing;
using json = nlohmann::json;

// The same work in Python: "list FOLDER RUNS" lists the drafts as the store
// does (names, lesson and record of each bundle, sort, cut at 500); "save
// FILE RUNS" saves a changed text RUNS times (every member read and checked,
// a new record, a history member, the history trimmed, the zip rebuilt with
// deflate, written through a flushed temporary sibling and a rename). Each
// prints the seconds of every run as a JSON list.
constexpr const char* kPython = R"PY(
import io, json, os, re, secrets, sys, time, zipfile

ID = re.compile(r'^[a-z0-9](?:[a-z0-9-]{0,78}[a-z0-9])?$')
KNOWN = re.compile(r'^(lesson\.md|meta\.json|transcript\.json|references\.json|original\.md|history/[0-9]+\.md)$')

def title_of(text, fallback):
    for line in text.split('\n'):
        if line.endswith('\r'): line = line[:-1]
        if line.startswith('# '):
            return line[2:].strip() or fallback
    return fallback

def listing(folder):
    rows = []
    for entry in os.scandir(folder):
        name = entry.name
        if not name.endswith('.kvd') or not ID.match(name[:-4]): continue
        try:
            with zipfile.ZipFile(entry.path) as z:
                lesson = z.read('lesson.md').decode('utf-8')
                try: meta = json.loads(z.read('meta.json').decode('utf-8'))
                except Exception: meta = None
        except Exception:
            continue
        meta = meta if isinstance(meta, dict) else {}
        title = meta.get('title')
        modified = meta.get('modified')
        author = meta.get('author')
        kind = author.get('kind') if isinstance(author, dict) else None
        rows.append({'id': name[:-4],
                     'title': title.strip() if isinstance(title, str) else title_of(lesson, name[:-4]),
                     'modified': modified if isinstance(modified, int) and modified >= 0 else 0,
                     'author': kind if isinstance(kind, str) else 'reader'})
    rows.sort(key=lambda row: -row['modified'])
    return rows[:500]

def history_number(name):
    return int(name[len('history/'):-len('.md')])

def save(path, text, now):
    members = {}
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        if len(infos) > 64: raise ValueError('a bundle holds at most 64 entries')
        for info in infos:
            if info.filename.endswith('/') or info.filename in members: continue
            data = z.read(info)
            if len(data) > 4 << 20: raise ValueError('too large')
            members[info.filename] = data.decode('utf-8') if KNOWN.match(info.filename) else data
    try: previous = json.loads(members.get('meta.json', 'null'))
    except Exception: previous = None
    record = {'format': 'quorvane-lesson/1', 'title': title_of(text, 'x'),
              'created': previous.get('created', now), 'modified': now,
              'author': previous.get('author', {'kind': 'reader'})}
    old = members.get('lesson.md')
    if old is not None and old != text:
        history = [history_number(n) for n in members if n.startswith('history/')]
        m = previous.get('modified', 0)
        n = max(m, max(history) + 1) if history else m
        members['history/%d.md' % n] = old
        names = sorted((n for n in members if n.startswith('history/')), key=history_number)
        for name in names[:max(0, len(names) - 20)]: del members[name]
    members.pop('lesson.md', None); members['lesson.md'] = text
    members.pop('meta.json', None); members['meta.json'] = json.dumps(record, indent=2, sort_keys=True)
    out = io.BytesIO()
    stamp = time.gmtime(now)[:6]
    with zipfile.ZipFile(out, 'w') as z:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    temporary = '%s.%s.part' % (path, secrets.token_hex(8))
    with open(temporary, 'wb') as f:
        f.write(out.getvalue()); f.flush(); os.fsync(f.fileno())
    os.rename(temporary, path)
    folder = os.open(os.path.dirname(path), os.O_RDONLY)
    os.fsync(folder); os.close(folder)

mode, target, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
if mode == 'list':
    listing(target)
    for _ in range(runs):
        start = time.perf_counter(); rows = listing(target); times.append(time.perf_counter() - start)
        assert len(rows) == 500
else:
    base = zipfile.ZipFile(target).read('lesson.md').decode('utf-8')
    for i in range(runs):
        start = time.perf_counter(); save(target, base + '\nedit %d' % i, 2000000000 + i)
        times.append(time.perf_counter() - start)
print(json.dumps(times))
)PY";

// Lesson-like text: words of a small vocabulary, so it deflates as prose does.
std::string prose(std::mt19937& random, std::size_t bytes) {
  static const std::vector<std::string> kWords = {
      "the",   "group",  "ring", "field", "map",    "linear", "$x^2$",    "proof",
      "lemma", "of",     "and",  "every", "kernel", "image",  "\\forall", "is",
      "a",     "normal", "we",   "show",  "that",   "finite", "order",    "prime",
      "ideal", "$G/N$",  "by",   "since", "hence",  "thus"};
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::string text = "# A lesson of the benchmark\n\n";
  while (text.size() < bytes) {
    text += kWords[pick(random)];
    text += (text.size() % 97 < 8) ? "\n" : " ";
  }
  text.resize(bytes);
  return text;
}

std::vector<double> python_times(const std::string& mode, const fs::path& target, int runs) {
  // A hundred saves of a 10 MB bundle take Python a minute or more on a
  // busy machine: the reference gets time enough to finish.
  auto output = run_python(kPython, {mode, target.string(), std::to_string(runs)}, std::chrono::minutes(15));
  EXPECT_EQ(output.status.code, 0) << output.stderr_tail;
  if (output.status.code != 0) return {};
  return json::parse(output.stdout_bytes).get<std::vector<double>>();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DraftBenchmark, DISABLED_listing_and_saving_beside_python) {
  TempFolder data;
  const fs::path folder = *dir(data.path());
  std::mt19937 random(7);

  // 500 bundles of a 100 KB lesson and 20 history members each; ten kinds,
  // copied under fifty ids each, so that setting up stays quick. The store
  // writes the title into the record; bundles made elsewhere may have none,
  // and then the listing reads it from the lesson's first heading, so the
  // second folder holds records without a title.
  TempFolder untitled_data;
  const fs::path untitled = *dir(untitled_data.path());
  constexpr int kKinds = 10;
  constexpr int kBundles = 500;
  for (int kind = 0; kind < kKinds; ++kind) {
    Members members;
    for (int n = 1; n <= 20; ++n)
      members.push_back({fmt::format("history/{}.md", n), prose(random, 100'000)});
    members.push_back({"lesson.md", prose(random, 100'000)});
    json record{{"format", "quorvane-lesson/1"},
                {"title", fmt::format("Kind {}", kind)},
                {"created", 1},
                {"modified", 100 + kind},
                {"author", {{"kind", "reader"}}}};
    members.push_back({"meta.json", pretty_json(record)});
    auto bytes = zip_members(members, std::chrono::system_clock::now());
    ASSERT_TRUE(bytes) << bytes.message();
    record.erase("title");
    set_member(members, "meta.json", pretty_json(record));
    auto untitled_bytes = zip_members(members, std::chrono::system_clock::now());
    ASSERT_TRUE(untitled_bytes) << untitled_bytes.message();
    for (int copy = kind; copy < kBundles; copy += kKinds) {
      write_file(folder / fmt::format("d{}.kvd", copy), *bytes);
      write_file(untitled / fmt::format("d{}.kvd", copy), *untitled_bytes);
    }
  }

  constexpr int kListRuns = 5;
  const auto list_median = [&](const fs::path& data_folder) {
    EXPECT_TRUE(drafts_list(data_folder));  // warm the page cache as Python's first run does
    std::vector<double> ours;
    for (int run = 0; run < kListRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      auto rows = drafts_list(data_folder);
      ours.push_back(seconds_since(start));
      EXPECT_TRUE(rows);
      if (rows) {
        EXPECT_EQ(rows->size(), 500u);
      }
    }
    return median(ours);
  };
  const double list_ours = list_median(data.path());
  const double list_python = median(python_times("list", folder, kListRuns));
  const double untitled_ours = list_median(untitled_data.path());
  const double untitled_python = median(python_times("list", untitled, kListRuns));

  // The largest realistic bundle: a 400 KB lesson, 20 history members of
  // the same size, a 1 MB transcript and a bibliography of 300 records.
  Members big;
  for (int n = 1; n <= 20; ++n)
    big.push_back({fmt::format("history/{}.md", n), prose(random, 400'000)});
  big.push_back({"lesson.md", prose(random, 400'000)});
  json transcript = json::array();
  while (transcript.dump().size() < 1'000'000) {
    transcript.push_back({{"role", "assistant"}, {"content", prose(random, 2'000)}});
  }
  big.push_back({"transcript.json", transcript.dump()});
  json references = json::array();
  for (int i = 0; i < 300; ++i) {
    references.push_back({{"id", fmt::format("ref{}", i)},
                          {"type", "article-journal"},
                          {"title", prose(random, 120)},
                          {"author", {{{"family", "Noether"}, {"given", "E."}}}},
                          {"container-title", "Mathematische Annalen"},
                          {"volume", "83"},
                          {"page", "24-66"}});
  }
  big.push_back({"references.json", pretty_json(references)});
  big.push_back({"meta.json", pretty_json(json{{"format", "quorvane-lesson/1"},
                                               {"title", "Big"},
                                               {"created", 1},
                                               {"modified", 1000},
                                               {"author", {{"kind", "assistant"}}}})});
  auto big_bytes = zip_members(big, std::chrono::system_clock::now());
  ASSERT_TRUE(big_bytes);
  TempFolder ours_folder;
  TempFolder python_folder;
  write_file(ours_folder / "big.kvd", *big_bytes);
  write_file(python_folder / "big.kvd", *big_bytes);

  constexpr int kSaves = 100;
  const std::string base = member_text(ours_folder / "big.kvd", "lesson.md");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSaves; ++i) {
    SaveRequest request;
    request.id = "big";
    request.source = base + fmt::format("\nedit {}", i);
    auto saved = write_bundle(
        ours_folder.path(), request,
        std::chrono::system_clock::time_point(std::chrono::seconds(2'000'000'000 + i)));
    ASSERT_TRUE(saved) << saved.message();
  }
  const double save_ours = seconds_since(start) / kSaves;
  auto python_saves = python_times("save", python_folder / "big.kvd", kSaves);
  double save_python = 0;
  for (double t : python_saves) save_python += t;
  save_python /= std::max<std::size_t>(1, python_saves.size());

  const auto ours_size = fs::file_size(ours_folder / "big.kvd");
  const auto python_size = fs::file_size(python_folder / "big.kvd");
  std::cout << fmt::format(
      "listing 500 bundles: {:.1f} ms, Python zipfile {:.1f} ms, ratio {:.2f}\n"
      "listing 500 bundles, titles from the lessons: {:.1f} ms, Python zipfile {:.1f} ms, "
      "ratio {:.2f}\n"
      "saving the largest bundle: {:.1f} ms, Python zipfile {:.1f} ms, ratio {:.2f}\n"
      "saved bundle: {} bytes, Python's {} bytes\n",
      list_ours * 1e3, list_python * 1e3, list_ours / list_python, untitled_ours * 1e3,
      untitled_python * 1e3, untitled_ours / untitled_python, save_ours * 1e3,
      save_python * 1e3, save_ours / save_python, ours_size, python_size);
  RecordProperty("list_ratio", fmt::format("{:.2f}", list_ours / list_python));
  RecordProperty("untitled_list_ratio", fmt::format("{:.2f}", untitled_ours / untitled_python));
  RecordProperty("save_ratio", fmt::format("{:.2f}", save_ours / save_python));
}

}  // namespace
}  // namespace quorvane_drafts
