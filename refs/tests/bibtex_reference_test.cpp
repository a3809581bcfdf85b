// Our BibTeX reader against a second one: pybtex (Debian's python3-pybtex),
// on a bibliography written in the style of Mathlib's and on a table of
// names (names.bib: braces, particles, "Jr", commas, accents, literal names).
// What pybtex read is kept beside each file (*.pybtex.json, made by
// pybtex_dump.py); where pybtex is installed, the last test reads the files
// with it again so the kept answers cannot drift from the files.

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

json pybtex_answer(const std::string& name) {
  auto value = quorvane_base::parse_json(read_text(kData / (name + ".pybtex.json")));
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
    {"tsirelson1975", "title", "Not every Banach space contains an imbedding of \\(\\ell_p\\) or $c_0$",
     "pybtex takes braces and spaces of TeX's own apart inside a formula too (\\(\\ell _p\\)); ours keeps a "
     "formula as written, for the page to typeset"},
};

const Difference* difference(const std::string& key, const std::string& field) {
  for (const auto& d : kDifferences) {
    if (d.key == key && d.field == field) return &d;
  }
  return nullptr;
}

// A CSL name as "family, given, suffix" (a literal name is a family alone).
std::string name_text(const json& name) {
  if (name.contains("literal")) return name["literal"].get<std::string>() + ", , ";
  return name.value("family", "") + ", " + name.value("given", "") + ", " + name.value("suffix", "");
}

// pybtex's person as the same text: its family is the von and last parts.
std::string name_text_of_person(const json& person) {
  std::string von = person["von"], last = person["last"];
  std::string family = von.empty() ? last : last.empty() ? von : von + " " + last;
  return family + ", " + person["first"].get<std::string>() + ", " + person["jr"].get<std::string>();
}

TEST(BibtexAgainstPybtex, entries_keys_fields_and_names_agree) {
  std::vector<BibEntry> entries = parse(read_text(kData / "mathlib_sample.bib"));
  json theirs = pybtex_answer("mathlib_sample");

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
      for (const auto& person : people) their_names.push_back(name_text_of_person(person));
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

// Every name of the table splits into the same first, von, last and jr
// parts as pybtex splits it, and the entries' other fields read alike.
TEST(BibtexAgainstPybtex, names_split_as_pybtex_splits_them) {
  std::vector<BibEntry> entries = parse(read_text(kData / "names.bib"));
  json theirs = pybtex_answer("names");
  ASSERT_EQ(entries.size(), theirs.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string key = theirs[i]["key"].get<std::string>();
    ASSERT_EQ(entries[i].key, key);
    for (const auto& [field, value] : entries[i].fields) {
      if (field == "author" || field == "editor") {
        const json& people = theirs[i]["persons"][field];
        std::vector<BibName> ours = names(value);
        ASSERT_EQ(ours.size(), people.size()) << key << "." << field;
        for (std::size_t n = 0; n < ours.size(); ++n) {
          const json& their = people[n];
          EXPECT_EQ(ours[n].first, their["first"]) << key << " name " << n;
          EXPECT_EQ(ours[n].von, their["von"]) << key << " name " << n;
          EXPECT_EQ(ours[n].last, their["last"]) << key << " name " << n;
          EXPECT_EQ(ours[n].jr, their["jr"]) << key << " name " << n;
        }
      } else {
        EXPECT_EQ(value, theirs[i]["fields"][field]) << key << "." << field;
      }
    }
  }
}

TEST(BibtexAgainstPybtex, the_kept_answers_are_what_pybtex_reads_now) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
  for (const std::string name : {"mathlib_sample", "names"}) {
    quorvane_base::ProcessSpec spec;
    spec.program = python;
    spec.args = {REFS_PYBTEX_DUMP, (kData / (name + ".bib")).string()};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    auto run = quorvane_base::run(spec, "", std::chrono::seconds(60));
    ASSERT_TRUE(run.ok()) << run.message();
    if (run->status.exited() && run->status.code == 3) GTEST_SKIP() << "pybtex is not installed (python3-pybtex)";
    ASSERT_TRUE(run->status.success()) << run->stderr_tail;
    auto now = quorvane_base::parse_json(run->stdout_bytes);
    ASSERT_TRUE(now.ok()) << now.message();
    EXPECT_EQ(*now, pybtex_answer(name)) << "run refs/tests/pybtex_dump.py on " << name << ".bib again and keep its answer";
  }
}

}  // namespace
}  // namespace quorvane_refs::bibtex
