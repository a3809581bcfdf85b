// The bundles' written form (drafts/store_zip.cpp), seen by real zip readers:
// unzip, zipinfo, Python's zipfile and 7z, bundles another program wrote, and
// the zip calendar.

#include "drafts/store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "drafts/tests/store_fixture.hpp"

namespace quorvane_drafts {
namespace {

using namespace testing;
using json = nlohmann::json;

TEST_F(Drafts, saved_bundles_pass_unzip_zipinfo_pythons_zipfile_and_7z) {
  constexpr std::int64_t kMoment = 1709618828;  // 2024-03-05 06:07:08 UTC
  auto first = text("# Caf\xc3\xa9\n\xe2\x88\x80x. x = x");
  first.author = json{{"kind", "assistant"}};
  first.transcript = R"({"turns": []})";
  save(first, kMoment - 100);
  ASSERT_TRUE(draft_references_save(data.path(), "lesson", json::parse(R"([{"id": "k"}])")));
  auto edit = text("# Caf\xc3\xa9\nedited");
  edit.edited_by = "reader";
  save(edit, kMoment);

  const std::string file = bundle("lesson").string();
  expect_every_zip_reader_takes(bundle("lesson"));

  auto listing = run_tool("zipinfo", {"-T", file});
  EXPECT_EQ(listing.status.code, 0) << listing.stderr_tail;
  int members = 0;
  std::istringstream lines(listing.stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-") && !line.starts_with("d") && !line.starts_with("?")) continue;
    ++members;
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    EXPECT_NE(line.find(" unx "), std::string::npos) << line;
    EXPECT_NE(line.find(" defN "), std::string::npos) << line;  // deflate, normal level
    EXPECT_NE(line.find(" 20240305.060708 "), std::string::npos) << line;
  }
  EXPECT_EQ(members, 6) << listing.stdout_bytes;

  auto python = run_python(
      "import json, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(json.dumps({i.filename: z.read(i).decode('utf-8') for i in z.infolist()}))\n",
      {file});
  ASSERT_EQ(python.status.code, 0) << python.stderr_tail;
  json expected = json::object();
  for (auto& [name, bytes] : unzip_all(bundle("lesson"))) expected[name] = bytes;
  EXPECT_EQ(json::parse(python.stdout_bytes), expected);
  EXPECT_EQ(expected["original.md"], "# Caf\xc3\xa9\n\xe2\x88\x80x. x = x");
}

// Bundles written by Python's zipfile with each compression it knows: the
// ones Debian's libzip reads open, are listed, read and saved over (the
// members come out deflated); LZMA (method 14), which this libzip lacks, is
// not called damaged but named for what it is.
TEST_F(Drafts, bundles_another_zip_program_compressed_open_when_libzip_reads_their_compression) {
  struct Case {
    std::string compression;  // zipfile's constant
    std::string refusal;      // empty when the bundle opens
  };
  for (const auto& c : std::vector<Case>{
           {"ZIP_STORED", ""},
           {"ZIP_DEFLATED", ""},
           {"ZIP_BZIP2", ""},
           {"ZIP_LZMA", "lesson.md uses a compression this program cannot read"},
       }) {
    SCOPED_TRACE(c.compression);
    const std::string id = "python";
    fs::create_directories(folder());
    auto made = run_python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', getattr(zipfile, sys.argv[2])) as z:\n"
        "    z.writestr('lesson.md', '# From Python\\n' + 'text ' * 400)\n"
        "    z.writestr('meta.json', '{\"created\": 3, \"modified\": 5}')\n"
        "    z.writestr('history/2.md', 'two')\n",
        {bundle(id).string(), c.compression});
    ASSERT_EQ(made.status.code, 0) << made.stderr_tail;

    auto read = draft_read(data.path(), id);
    auto list = drafts_list(data.path());
    ASSERT_TRUE(list) << list.message();
    if (!c.refusal.empty()) {
      EXPECT_EQ(message_of(read), c.refusal);
      EXPECT_EQ(list->dump(), "[]");
      EXPECT_EQ(message_of(draft_save(data.path(), text("# New", id))), c.refusal);
      continue;
    }
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ((*read)["source"], "# From Python\n" + [] {
      std::string words;
      for (int i = 0; i < 400; ++i) words += "text ";
      return words;
    }());
    EXPECT_EQ((*read)["meta"]["created"], 3);
    EXPECT_EQ(list->dump(), R"([{"id":"python","title":"From Python","modified":5,"author":"reader"}])");
    auto saved = draft_save(data.path(), text("# Changed", id));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(member_text(bundle(id), "history/2.md"), "two");
    expect_every_zip_reader_takes(bundle(id));
  }
}

// Bundles made elsewhere or by hand, a lying one among them, come out of a
// save as bundles that every zip reader here takes whole, carrying what they
// held.
TEST_F(Drafts, bundles_saved_over_foreign_and_hostile_ones_pass_every_zip_reader) {
  struct Foreign {
    std::string what;
    std::function<void(const fs::path&)> make;
  };
  const std::string long_name(kMaxNameBytes, 'n');
  const std::vector<Foreign> cases = {
      {"a directory that gives a compressed size past the end of the file",
       [](const fs::path& file) { fs::copy_file(fixture("lying-size.kvd"), file); }},
      {"a directory that gives a compressed size reaching into the next entry",
       [](const fs::path& file) {
         auto python = run_python(
             "import struct, sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    z.writestr('history/3.md', 'an earlier text, ' * 40)\n"
             "    z.writestr('lesson.md', '# Lying')\n"
             "data = bytearray(open(sys.argv[1], 'rb').read())\n"
             "at = data.index(b'PK\\x01\\x02')\n"
             "size, = struct.unpack('<I', data[at + 20:at + 24])\n"
             "data[at + 20:at + 24] = struct.pack('<I', size + 20)\n"
             "open(sys.argv[1], 'wb').write(data)\n",
             {file.string()});
         ASSERT_EQ(python.status.code, 0) << python.stderr_tail;
       }},
      {"stored members and a folder entry",
       [](const fs::path& file) {
         make_zip(file,
                  {{"lesson.md", "# S"}, {"figures/", ""}, {"figures/a.png", "\x89PNG"}, {"history/2.md", "two"}},
                  /*stored=*/true);
       }},
      {"two entries of one name",
       [](const fs::path& file) {
         make_zip(file, {{"lesson.md", "# First"}, {"notes.txt", "first"}, {"notes.txX", "second"}});
         rename_in(file, "notes.txX", "notes.txt");
       }},
      {"a member name of 255 bytes",
       [&](const fs::path& file) { make_zip(file, {{"lesson.md", "# L"}, {long_name, "long"}}); }},
      {"no lesson",
       [](const fs::path& file) { make_zip(file, {{"meta.json", "{}"}, {"history/1.md", "one"}}); }},
      {"data descriptors, written by Python to a pipe",
       [](const fs::path& file) {
         auto python = run_python(
             "import sys, zipfile\n"
             "class Pipe:\n"
             "    def __init__(self, f): self.f = f\n"
             "    def write(self, b): return self.f.write(b)\n"
             "    def flush(self): self.f.flush()\n"
             "with open(sys.argv[1], 'wb') as raw:\n"
             "    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "        z.writestr('lesson.md', '# P')\n"
             "        z.writestr('history/7.md', 'seven ' * 50)\n",
             {file.string()});
         ASSERT_EQ(python.status.code, 0) << python.stderr_tail;
       }},
  };
  ASSERT_TRUE(dir(data.path()));
  for (const auto& foreign : cases) {
    SCOPED_TRACE(foreign.what);
    fs::remove(bundle("foreign"));
    foreign.make(bundle("foreign"));
    auto before = read_members(bundle("foreign"));
    ASSERT_TRUE(before) << before.message();
    auto saved = draft_save(data.path(), text("# Saved", "foreign"));
    ASSERT_TRUE(saved) << saved.message();
    expect_every_zip_reader_takes(bundle("foreign"));

    auto after = read_members(bundle("foreign"));
    ASSERT_TRUE(after) << after.message();
    std::map<std::string, std::string> kept;
    for (auto& member : *after) kept[member.name] = member.bytes;
    EXPECT_EQ(kept["lesson.md"], "# Saved");
    for (const auto& member : *before) {
      if (member.name == "lesson.md" || member.name == "meta.json") continue;
      EXPECT_EQ(kept[member.name], member.bytes) << member.name;
    }
  }
}

TEST(DraftZip, a_moment_outside_the_zip_calendar_is_written_as_1980) {
  TempFolder scratch;
  for (std::int64_t moment : {std::int64_t{0}, std::int64_t{4354819200}}) {  // 1970, 2108
    auto bytes = zip_members({{"lesson.md", "x"}}, at(moment));
    ASSERT_TRUE(bytes) << bytes.message();
    write_file(scratch / "b.kvd", *bytes);
    auto listing = run_tool("zipinfo", {"-T", (scratch / "b.kvd").string()});
    EXPECT_NE(listing.stdout_bytes.find(" 19800101.000000 lesson.md"), std::string::npos)
        << listing.stdout_bytes;
  }
}

}  // namespace
}  // namespace quorvane_drafts
