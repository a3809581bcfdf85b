// Our BibTeX reader against a second one: pybtex (Debian's python3-pybtex),
// on a bibliography written in the style of Mathlib's. What pybtex read is
// kept beside the file (mathlib_sample.pybtex.json, made by pybtex_dump.py);
// where pybtex is installed, the second test reads the file with it again so
// the kept answer cannot drift from the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/child_process.hpp"
#include "base/json.hpp"
#include "refs/bibtex.hpp"

namespace quorvane_refs::bibtex {
namespace {

using json = nlohmann::json;

const std::filesystem::path kData = REFS_TEST_DATA;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json pybtex_answer() {
  auto value = quorvane_base::parse_json(read_text(kData / "mathlib_sample.pybtex.json"));
  if (!value) throw std::runtime_error(value.message());
  return *value;
}

// Where the two readers disagree, and why; every other field and name agrees.
struct Difference {
  std::string key;
  std::string field;  // a field name, or "author" for the names
  std::string ours;
  std::string why;
};

const std::vector<Difference> kDifferences = {
    {"harrison2009", "url", "https://www.cl.cam.ac.uk/~jrh13/papers/mikefest.html",
     "pybtex decodes TeX in addresses too and reads \"~\" as a no-break space; an address is not TeX"},
    {"zagier1990", "journal", "amm (Notes)",
     "pybtex expands the string macro amm; our reader knows no string macros and keeps the name"},
    {"zagier1990", "title", "A one-sentence proof that every prime $p 1 4$ is a sum of two squares",
     "pybtex keeps TeX inside $…$; our reader drops commands (\\equiv, \\pmod) everywhere"},
    {"vonneumann1929", "author", "Neumann, John von",
     "a name without a comma is split at its last space; pybtex knows lower-case particles (von)"},
};

const Difference* difference(const std::string& key, const std::string& field) {
  for (const auto& d : kDifferences) {
    if (d.key == key && d.field == field) return &d;
  }
  return nullptr;
}

// A CSL name as "family, given" (a literal name is a family alone).
std::string name_text(const json& name) {
  if (name.contains("literal")) return name["literal"].get<std::string>() + ", ";
  return name.value("family", "") + ", " + name.value("given", "");
}

TEST(BibtexAgainstPybtex, entries_keys_fields_and_names_agree) {
  std::vector<BibEntry> entries = parse(read_text(kData / "mathlib_sample.bib"));
  json theirs = pybtex_answer();

  ASSERT_EQ(entries.size(), theirs.size());
  std::size_t differences_seen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BibEntry& ours = entries[i];
    const json& their = theirs[i];
    const std::string key = their["key"].get<std::string>();
    ASSERT_EQ(ours.key, key) << "entry " << i;
    EXPECT_EQ(ours.type, their["type"]) << key;

    std::map<std::string, std::string> our_fields;
    for (const auto& [name, value] : ours.fields) our_fields.emplace(name, value);
    // pybtex keeps the names apart from the other fields.
    our_fields.erase("author");
    our_fields.erase("editor");
    ASSERT_EQ(our_fields.size(), their["fields"].size()) << key;
    for (const auto& [name, value] : their["fields"].items()) {
      ASSERT_TRUE(our_fields.contains(name)) << key << " lacks " << name;
      if (const Difference* d = difference(key, name)) {
        EXPECT_EQ(our_fields[name], d->ours) << key << "." << name;
        EXPECT_NE(our_fields[name], value.get<std::string>()) << key << "." << name << " no longer differs";
        ++differences_seen;
      } else {
        EXPECT_EQ(our_fields[name], value.get<std::string>()) << key << "." << name;
      }
    }

    Found record = found(ours);
    for (const auto& [role, people] : their["persons"].items()) {
      std::vector<std::string> our_names, their_names;
      for (const auto& name : record.csl[role]) our_names.push_back(name_text(name));
      for (const auto& person : people) their_names.push_back(person[0].get<std::string>() + ", " + person[1].get<std::string>());
      if (const Difference* d = difference(key, role)) {
        EXPECT_EQ(our_names, std::vector<std::string>{d->ours}) << key;
        EXPECT_NE(our_names, their_names) << key << "." << role << " no longer differs";
        ++differences_seen;
      } else {
        EXPECT_EQ(our_names, their_names) << key << "." << role;
      }
    }
  }
  EXPECT_EQ(differences_seen, kDifferences.size());
}

TEST(BibtexAgainstPybtex, the_kept_answer_is_what_pybtex_reads_now) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
  quorvane_base::ProcessSpec spec;
  spec.program = python;
  spec.args = {REFS_PYBTEX_DUMP, (kData / "mathlib_sample.bib").string()};
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
  auto run = quorvane_base::run(spec, "", std::chrono::seconds(60));
  ASSERT_TRUE(run.ok()) << run.message();
  if (run->status.exited() && run->status.code == 3) GTEST_SKIP() << "pybtex is not installed (python3-pybtex)";
  ASSERT_TRUE(run->status.success()) << run->stderr_tail;
  auto now = quorvane_base::parse_json(run->stdout_bytes);
  ASSERT_TRUE(now.ok()) << now.message();
  EXPECT_EQ(*now, pybtex_answer()) << "run refs/tests/pybtex_dump.py again and keep its answer";
}

}  // namespace
}  // namespace quorvane_refs::bibtex
