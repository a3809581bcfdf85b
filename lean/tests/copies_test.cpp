#include "lean/copies.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace quorvane_lean::copies {
namespace {

namespace fs = std::filesystem;
using quorvane_base::testing::read_text;
using quorvane_base::testing::TempFolder;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  quorvane_base::testing::write_text(file, text);
}

// The standard output of a shell command.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

void make_mathlib(const fs::path& workspace) {
  put(workspace / ".lake/packages/mathlib/.lake/build/lib/lean/Mathlib.olean", "");
}

TEST(CopyListing, lists_each_kinds_files_once_in_byte_order) {
  TempFolder folder;
  for (const char* name : {"lakefile.toml", "lakefile.lean", "lake-manifest.json", "lean-toolchain",
                           "quorvane-notation.json", "Zeta.lean", "alpha.lean", "README.md", "tables.json",
                           "Upper.Lean", ".DS_Store", ".hidden.lean", "sub/lean-toolchain", "sub/lakefile.lean",
                           "sub/deep/B.lean", "sub/t.json", ".lake/build/X.lean", ".git/a.lean", "back\\slash.lean"}) {
    put(folder / name, name);
  }
  fs::create_directories(folder / "elsewhere");
  put(folder / "elsewhere/Linked.lean", "x");
  fs::create_directory_symlink(folder / "elsewhere", folder / "linked-folder");
  fs::create_symlink(folder / "elsewhere/Linked.lean", folder / "link.lean");

  struct Case {
    Kind kind;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {Kind::Pack,
       {"Zeta.lean", "alpha.lean", "elsewhere/Linked.lean", "lake-manifest.json", "lakefile.lean", "lakefile.toml",
        "lean-toolchain", "quorvane-notation.json", "sub/deep/B.lean", "sub/lakefile.lean"}},
      {Kind::Reader,
       {"Zeta.lean", "alpha.lean", "elsewhere/Linked.lean", "lake-manifest.json", "lakefile.lean", "lakefile.toml",
        "lean-toolchain", "quorvane-notation.json", "sub/deep/B.lean", "sub/lakefile.lean", "sub/t.json",
        "tables.json"}},
  };
  for (const auto& c : cases) {
    auto names = listing(folder.path(), c.kind);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, c.expected) << (c.kind == Kind::Pack ? "pack" : "reader");
  }

  // A fixed name that is a link to a file counts at the top.
  TempFolder linked;
  put(linked / "real-pin", "leanprover/lean4:v4.35.0");
  fs::create_symlink(linked / "real-pin", linked / "lean-toolchain");
  EXPECT_EQ(*listing(linked.path(), Kind::Pack), std::vector<std::string>{"lean-toolchain"});

  EXPECT_FALSE(listing(folder / "missing", Kind::Pack).ok());
}

TEST(CopyDigest, agrees_with_sha256sum_over_the_lake_read_entries) {
  Files files = {{"Intro.lean", sha256_hex("intro")},
                 {"lake-manifest.json", sha256_hex("manifest")},
                 {"lakefile.toml", sha256_hex("toml")},
                 {"lean-toolchain", sha256_hex("pin")}};
  const std::string pack = shell("printf 'lake-manifest.json\\0%s\\nlean-toolchain\\0%s\\n' " +
                                 files["lake-manifest.json"] + " " + files["lean-toolchain"] + " | sha256sum");
  EXPECT_EQ(digest(files, Kind::Pack), pack.substr(0, 64));
  const std::string reader =
      shell("printf 'Intro.lean\\0%s\\nlake-manifest.json\\0%s\\nlakefile.toml\\0%s\\nlean-toolchain\\0%s\\n' " +
            files["Intro.lean"] + " " + files["lake-manifest.json"] + " " + files["lakefile.toml"] + " " +
            files["lean-toolchain"] + " | sha256sum");
  EXPECT_EQ(digest(files, Kind::Reader), reader.substr(0, 64));
  EXPECT_EQ(digest({{"Intro.lean", "x"}}, Kind::Pack), shell("printf '' | sha256sum").substr(0, 64));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  EXPECT_TRUE(lake_reads(Kind::Reader, "A.lean"));
  EXPECT_FALSE(lake_reads(Kind::Reader, "A.Lean"));
  EXPECT_FALSE(lake_reads(Kind::Pack, "lakefile.toml"));
}

TEST(CopyRecord, is_written_whole_in_its_layout_and_read_back) {
  TempFolder folder;
  Record record{{{"B.lean", "22"}, {"a \"q\".lean", "11"}}, "dd"};
  ASSERT_FALSE(record.write(folder.path()));
  EXPECT_EQ(read_text(folder / ".quorvane-copied.json"),
            "{\n  \"files\": {\n    \"B.lean\": \"22\",\n    \"a \\\"q\\\".lean\": \"11\"\n  },\n  \"ranOn\": "
            "\"dd\"\n}");
  EXPECT_EQ(Record::read(folder.path()), record);
  EXPECT_FALSE(fs::exists(folder / ".quorvane-copied.json.writing"));

  Record empty;
  ASSERT_FALSE(empty.write(folder.path()));
  EXPECT_EQ(read_text(folder / ".quorvane-copied.json"), "{\n  \"files\": {},\n  \"ranOn\": null\n}");
  EXPECT_EQ(Record::read(folder.path()), empty);

  // A record in a folder that cannot be written fails with the system's error.
  EXPECT_TRUE(empty.write(folder / "missing"));
}

TEST(CopyRecord, a_damaged_or_hostile_record_is_unreadable_and_rebuilt_from_the_copy) {
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"ranOn missing", R"({"files":{"A.lean":"h"}})", true},
      {"ranOn null and an unknown key", R"({"files":{},"ranOn":null,"other":1})", true},
      {"a key twice", R"({"files":{},"files":{}})", false},
      {"files not an object", R"({"files":[]})", false},
      {"a hash that is no string", R"({"files":{"A.lean":1}})", false},
      {"ranOn a number", R"({"files":{},"ranOn":3})", false},
      {"text after the object", R"({"files":{}} x)", false},
      {"not UTF-8", "{\"files\":{\"\xff.lean\":\"h\"}}", false},
      {"an empty name", R"({"files":{"":"h"}})", false},
      {"a dot", R"({"files":{".":"h"}})", false},
      {"a parent", R"({"files":{"..":"h"}})", false},
      {"climbing out", R"({"files":{"a/../../x.lean":"h"}})", false},
      {"an absolute name", R"({"files":{"/etc/passwd":"h"}})", false},
      {"a backslash", R"({"files":{"a\\..\\x.lean":"h"}})", false},
      {"a NUL", R"({"files":{"a\u0000.lean":"h"}})", false},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    put(folder / ".quorvane-copied.json", c.text);
    put(folder / "Present.lean", "p");
    EXPECT_EQ(Record::read(folder.path()).has_value(), c.readable) << c.what;
    auto record = Record::of(folder.path(), Kind::Pack);
    ASSERT_TRUE(record.ok()) << c.what;
    if (!c.readable) {
      EXPECT_EQ(record->files, (Files{{"Present.lean", sha256_hex("p")}})) << c.what;
      EXPECT_FALSE(record->ran_on) << c.what;
    }
  }
}

TEST(CopyCompare, says_what_to_copy_what_is_gone_and_whether_lake_runs_again) {
  TempFolder root;
  const fs::path source = root / "source";
  const fs::path copy = root / "copy";
  put(source / "lean-toolchain", "leanprover/lean4:v4.35.0\n");
  put(source / "lakefile.toml", "name = \"p\"");
  put(source / "Intro.lean", "theorem t : True := trivial");

  // A missing copy: everything changed, nothing gone, Lake must run.
  auto first = compare(source, copy, Kind::Pack);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (Changes{{"Intro.lean", "lakefile.toml", "lean-toolchain"}, {}, true}));

  // A copy as recorded, with Mathlib built from it.
  for (const char* name : {"lean-toolchain", "lakefile.toml", "Intro.lean"}) put(copy / name, read_text(source / name));
  make_mathlib(copy);
  Record record = *Record::of(copy, Kind::Pack);
  EXPECT_TRUE(record.ran_on) << "a copy older than its record counts as built when Lake's output is there";
  record.files["Old.lean"] = sha256_hex("old");
  ASSERT_FALSE(record.write(copy));
  EXPECT_EQ(*compare(source, copy, Kind::Pack), (Changes{{}, {"Old.lean"}, false}));

  // A lakefile edit changes no pack digest; a file deleted from the copy is copied again.
  put(source / "lakefile.toml", "name = \"q\"");
  fs::remove(copy / "Intro.lean");
  EXPECT_EQ(*compare(source, copy, Kind::Pack), (Changes{{"Intro.lean", "lakefile.toml"}, {"Old.lean"}, false}));

  // The reader reads its lakefile: the same edit makes Lake run again.
  put(copy / ".lake/build/bin/quorvane-steps", "");
  Record reader = *Record::of(copy, Kind::Reader);
  reader.files = {{"Intro.lean", sha256_hex("theorem t : True := trivial")},
                  {"lakefile.toml", sha256_hex("name = \"p\"")},
                  {"lean-toolchain", sha256_hex("leanprover/lean4:v4.35.0\n")}};
  reader.ran_on = digest(reader.files, Kind::Reader);
  ASSERT_FALSE(reader.write(copy));
  EXPECT_TRUE(compare(source, copy, Kind::Reader)->rerun);

  // A record without its digest makes Lake run although its output is there.
  reader.ran_on.reset();
  ASSERT_FALSE(reader.write(copy));
  put(source / "lakefile.toml", "name = \"p\"");
  EXPECT_TRUE(compare(source, copy, Kind::Pack)->rerun);

  // An unreadable source fails the comparison.
  EXPECT_FALSE(compare(root / "no-source", copy, Kind::Pack).ok());
}

TEST(CopyNames, are_shortened_for_messages) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a and b"},
      {{"a", "b", "c"}, "a, b and c"},
      {{"a", "b", "c", "d"}, "a, b, c and 1 more"},
      {{"a", "b", "c", "d", "e"}, "a, b, c and 2 more"},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(named(names), expected);
}

}  // namespace
}  // namespace quorvane_lean::copies
