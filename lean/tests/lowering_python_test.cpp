// Lower-casing and module words beside Python's str.lower(), isupper() and
// islower(), over every name, docstring and module of a generated index of
// Mathlib's size.

#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

#include "base/child_process.hpp"
#include "base/environment.hpp"
#include "base/tests/temp_folder.hpp"
#include "bench/index_generator.hpp"
#include "lean/index.hpp"

namespace quorvane_lean::search {
namespace {

// Reads the index and our lowered forms; prints the lines that differ.
constexpr const char* kPython = R"(
import json, sys
index_path, names_path, modules_path = sys.argv[1:4]

def upper(c): return 'A' <= c <= 'Z' or (ord(c) >= 0xC0 and c.isupper())
def lower(c): return 'a' <= c <= 'z' or (ord(c) >= 0xAA and c.islower())
def words(module):
    out = ''
    for part in module.split('.'):
        if not part: continue
        if out: out += ' '
        before = None
        for c in part:
            if before is not None and upper(c) and lower(before): out += ' '
            out += c.lower()
            before = c
    return out

bad = 0
def differ(what, theirs, ours):
    global bad
    bad += 1
    if bad <= 5: print(what, json.dumps(theirs), json.dumps(ours))

entries = [json.loads(l) for l in open(index_path, encoding='utf-8').read().split('\n')[1:] if l]
ours = [json.loads(l) for l in open(names_path, encoding='utf-8') if l.strip()]
if len(ours) != len(entries): differ('count', len(entries), len(ours))
for entry, (name, doc) in zip(entries, ours):
    if entry['n'].lower() != name: differ('name', entry['n'].lower(), name)
    if (entry.get('d') or '').lower() != doc: differ('doc', (entry.get('d') or '').lower(), doc)
modules = [json.loads(l) for l in open(modules_path, encoding='utf-8') if l.strip()]
for module, ours_words in modules:
    if words(module) != ours_words: differ('module', words(module), ours_words)
print('differing', bad)
sys.exit(1 if bad else 0)
)";

TEST(LoweringBesidePython, AgreesOverAGeneratedMathlibSizedIndex) {
  auto python = quorvane_base::find_executable("python3");
  if (!python.ok()) GTEST_SKIP() << python.message();

  quorvane_base::testing::TempFolder folder;
  const std::string text = quorvane_bench::IndexGenerator().generate(300'000);
  const Index index = Index::from_text(text);
  ASSERT_EQ(index.size(), 300'000u);
  std::ofstream(folder / "index.jsonl", std::ios::binary) << text;
  {
    std::ofstream names(folder / "names.jsonl", std::ios::binary);
    for (std::size_t i = 0; i < index.size(); ++i)
      names << nlohmann::json::array({index.lowered_name(i), index.lowered_doc(i)}).dump() << '\n';
    std::ofstream modules(folder / "modules.jsonl", std::ios::binary);
    std::unordered_set<std::uint32_t> written;
    for (std::size_t i = 0; i < index.size(); ++i) {
      const std::uint32_t m = index.module_of()[i];
      if (written.insert(m).second)
        modules << nlohmann::json::array({index.entries()[i].m, index.module_words()[m]}).dump() << '\n';
    }
    ASSERT_GT(written.size(), 4000u);
  }

  quorvane_base::ProcessSpec spec;
  spec.program = *python;
  spec.args = {"-c", kPython, (folder / "index.jsonl").string(), (folder / "names.jsonl").string(),
               (folder / "modules.jsonl").string()};
  spec.environment = quorvane_base::process_environment();
  spec.environment["PYTHONIOENCODING"] = "utf-8";
  auto run = quorvane_base::run(spec, "", std::chrono::seconds(300));
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_TRUE(run->status.success()) << run->stdout_bytes << run->stderr_tail;
}

}  // namespace
}  // namespace quorvane_lean::search
