// Reading bundles and their limits (drafts/store_archive.cpp): members over
// the limit, damaged and hostile bundles, the bibliography, the listing and
// deleting.

#include "drafts/store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "drafts/tests/store_fixture.hpp"

namespace quorvane_drafts {
namespace {

using namespace testing;
using json = nlohmann::json;

TEST_F(Drafts, a_bundle_of_sixty_five_entries_is_listed_and_read_but_not_rewritten) {
  std::vector<std::pair<std::string, std::string>> members = {{"lesson.md", "# Many"},
                                                              {"meta.json", R"({"modified": 3})"}};
  for (int i = 0; members.size() < 65; ++i) members.emplace_back(fmt::format("n{}.txt", i), "x");
  hand_made("many", members);
  const std::string before = read_file(bundle("many"));

  auto list = drafts_list(data.path());
  ASSERT_TRUE(list) << list.message();
  EXPECT_EQ(list->dump(), R"([{"id":"many","title":"Many","modified":3,"author":"reader"}])");
  EXPECT_TRUE(draft_read(data.path(), "many"));
  const std::string expected = "a bundle holds at most 64 entries";
  EXPECT_EQ(message_of(draft_save(data.path(), text("changed", "many"))), expected);
  EXPECT_EQ(message_of(draft_versions(data.path(), "many")), expected);
  EXPECT_EQ(message_of(draft_references_save(data.path(), "many", json::array())), expected);
  EXPECT_EQ(read_file(bundle("many")), before);
}

TEST_F(Drafts, a_save_that_would_pass_sixty_four_members_is_refused) {
  // 64 entries read back fine; the original text would make a 65th.
  std::vector<std::pair<std::string, std::string>> members = {
      {"lesson.md", "A"}, {"meta.json", R"({"author": {"kind": "assistant"}})"}};
  for (int i = 0; members.size() < 64; ++i) members.emplace_back(fmt::format("n{}.txt", i), "x");
  hand_made("full", members);
  auto edit = text("A", "full");
  edit.edited_by = "reader";
  EXPECT_EQ(message_of(draft_save(data.path(), edit)), "a bundle holds at most 64 entries");
  EXPECT_TRUE(read_members(bundle("full")));
}

struct BadBundle {
  std::string what;
  std::function<void(const fs::path&)> make;
  std::string message;
  // A save brings its own lesson text, so it may replace a bundle whose only
  // fault is a missing "lesson.md".
  bool save_refused = true;
};

TEST_F(Drafts, damaged_and_hostile_bundles_are_refused_and_left_as_they_are) {
  const std::string big(kMaxTextBytes + 1, '\n');  // deflates to a few kilobytes
  const auto zip_of = [](std::vector<std::pair<std::string, std::string>> members) {
    return [members](const fs::path& file) { make_zip(file, members); };
  };
  const std::vector<BadBundle> cases = {
      {"no lesson", zip_of({{"meta.json", "{}"}}), "the bundle has no lesson.md", false},
      {"lesson too large", zip_of({{"lesson.md", big}}), "lesson.md is larger than 4 MB"},
      {"meta too large", zip_of({{"lesson.md", "x"}, {"meta.json", big}}),
       "meta.json is larger than 4 MB"},
      {"not UTF-8", zip_of({{"lesson.md", "caf\xe9"}}), "lesson.md is not UTF-8 text"},
      {"overlong UTF-8", zip_of({{"lesson.md", "\xc0\xaf"}}), "lesson.md is not UTF-8 text"},
      {"parent folder", zip_of({{"lesson.md", "x"}, {"../evil.md", "x"}}),
       "the bundle has an entry with an unsafe name: \"../evil.md\""},
      {"absolute name", zip_of({{"/etc/evil", "x"}, {"lesson.md", "x"}}),
       "the bundle has an entry with an unsafe name: \"/etc/evil\""},
      {"folder above", zip_of({{"lesson.md", "x"}, {"a/../../b/", ""}}),
       "the bundle has an entry with an unsafe name: \"a/../../b/\""},
      // Other zip programs refuse names this long, so a save must never carry one.
      {"name of 256 bytes", zip_of({{"lesson.md", "x"}, {std::string(256, 'n'), "x"}}),
       "the bundle has an entry with an unsafe name: \"" + std::string(64, 'n') +
           "\"… (256 bytes)"},
      {"name of 65,535 bytes", zip_of({{"lesson.md", "x"}, {std::string(65535, 'n'), "x"}}),
       "the bundle has an entry with an unsafe name: \"" + std::string(64, 'n') +
           "\"… (65535 bytes)"},
      {"truncated",
       [&](const fs::path& file) {
         make_zip(file, {{"lesson.md", "# Text"}, {"meta.json", "{}"}});
         const std::string bytes = read_file(file);
         write_file(file, bytes.substr(0, bytes.size() - 30));
       },
       "the bundle is damaged: it is not a zip archive"},
      {"not a zip", [](const fs::path& file) { write_file(file, "# just text\n"); },
       "the bundle is damaged: it is not a zip archive"},
      {"checksum",
       [](const fs::path& file) {
         make_zip(file, {{"lesson.md", "# Text that was changed on disk"}}, /*stored=*/true);
         rename_in(file, "was changed", "was chaNged");
       },
       "the bundle is damaged: lesson.md does not match its checksum"},
      {"spoiled deflate data",
       [](const fs::path& file) {
         make_zip(file, {{"lesson.md", std::string(2000, 'a') + "# end"}});
         std::string bytes = read_file(file);
         const std::size_t data_at = bytes.find("lesson.md") + std::string("lesson.md").size();
         for (std::size_t i = 0; i < 4; ++i) bytes[data_at + i] = '\xff';
         write_file(file, bytes);
       },
       "the bundle is damaged: the compressed data of lesson.md is broken"},
      {"table of contents counting an entry too many",
       [](const fs::path& file) {
         make_zip(file, {{"lesson.md", "# Text"}, {"meta.json", "{}"}});
         std::string bytes = read_file(file);
         const std::size_t end = bytes.rfind("PK\x05\x06");
         bytes[end + 8] = bytes[end + 10] = 3;  // entries on this disk and in all
         write_file(file, bytes);
       },
       "the bundle is damaged: its table of contents does not match its entries"},
      {"encrypted", [](const fs::path& file) { fs::copy_file(fixture("encrypted.kvd"), file); },
       "the bundle is encrypted"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.what);
    fs::remove(bundle("bad"));
    bad.make(bundle("bad"));
    const std::string before = read_file(bundle("bad"));
    EXPECT_EQ(message_of(draft_read(data.path(), "bad")), bad.message);
    auto list = drafts_list(data.path());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->dump(), "[]");
    auto saved = draft_save(data.path(), text("# New", "bad"));
    EXPECT_EQ(names_in(data.path()), (std::set<std::string>{"drafts"}));
    EXPECT_EQ(names_in(folder()), (std::set<std::string>{"bad.kvd"}));
    if (!bad.save_refused) {
      EXPECT_TRUE(saved) << saved.message();
      continue;
    }
    EXPECT_EQ(message_of(saved), bad.message);
    EXPECT_EQ(read_file(bundle("bad")), before);
  }
}

// The listing and draft_read read only the lesson and its record; a save
// reads every member, and refuses to carry one that is damaged.
TEST_F(Drafts, a_damaged_member_that_reading_skips_still_stops_a_save) {
  hand_made("lesson",
            {{"lesson.md", "# T"}, {"history/3.md", std::string(kMaxTextBytes + 1, 'a')}});
  EXPECT_TRUE(draft_read(data.path(), "lesson"));
  EXPECT_EQ(message_of(draft_save(data.path(), text("# U"))), "history/3.md is larger than 4 MB");

  std::string notes;
  for (int i = 0; i < 200; ++i) notes += fmt::format("line {} of the notes\n", i * 7919 % 1000);
  hand_made("lesson", {{"lesson.md", "# T"}, {"notes.txt", notes}});
  // Spoil the deflated bytes right after the member's local header.
  std::string bytes = read_file(bundle("lesson"));
  const std::size_t data_at = bytes.find("notes.txt") + std::string("notes.txt").size();
  bytes[data_at + 4] = static_cast<char>(bytes[data_at + 4] ^ 0x55);
  write_file(bundle("lesson"), bytes);
  EXPECT_TRUE(draft_read(data.path(), "lesson"));
  EXPECT_FALSE(draft_save(data.path(), text("# U")));
  EXPECT_EQ(read_file(bundle("lesson")), bytes);
}

TEST_F(Drafts, of_two_entries_with_one_name_the_first_wins_everywhere) {
  hand_made("twice", {{"lesson.md", "# First"},
                      {"meta.json", R"({"modified": 7})"},
                      {"lesson.mX", "# Second"},
                      {"meta.jsoX", R"({"modified": 9, "title": "Second"})"}});
  rename_in(bundle("twice"), "lesson.mX", "lesson.md");
  rename_in(bundle("twice"), "meta.jsoX", "meta.json");

  auto read = draft_read(data.path(), "twice");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ((*read)["source"], "# First");
  EXPECT_EQ((*read)["meta"].dump(), R"({"modified":7})");
  auto list = drafts_list(data.path());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->dump(), R"([{"id":"twice","title":"First","modified":7,"author":"reader"}])");

  // The same text as the first entry: no history, and one entry of each name.
  ASSERT_TRUE(draft_save(data.path(), text("# First", "twice")));
  EXPECT_EQ(member_names(bundle("twice")), (std::vector<std::string>{"lesson.md", "meta.json"}));
}

TEST_F(Drafts, draft_read_answers_empty_references_and_null_meta_when_they_are_missing_or_invalid) {
  hand_made("plain", {{"lesson.md", "# P"}, {"meta.json", "{not json"}});
  auto read = draft_read(data.path(), "plain");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->dump(), R"({"id":"plain","source":"# P","meta":null,"references":[]})");
  hand_made("refs", {{"lesson.md", "# R"}, {"references.json", "[{\"id\": 1}, {\"id\": \"ok\"}"}});
  EXPECT_EQ((*draft_read(data.path(), "refs"))["references"].dump(), "[]");
  EXPECT_EQ(message_of(draft_read(data.path(), "missing")), "No such file or directory");
}

TEST_F(Drafts, the_bibliography_keeps_records_with_an_id_and_leaves_the_rest_of_the_draft) {
  save(text("# B"), 10);
  const std::string record_before = member_text(bundle("lesson"), "meta.json");
  const json references = json::parse(fmt::format(
      R"([{{"id": "a", "title": "T", "author": [{{"family": "F"}}]}}, {{"title": "no id"}},
          {{"id": "{}"}}, {{"id": ""}}, {{"id": 5}}, {{"id": "b"}}])",
      std::string(81, 'x')));
  ASSERT_TRUE(draft_references_save(data.path(), "lesson", references));
  EXPECT_EQ(member_text(bundle("lesson"), "references.json"),
            "[\n"
            "  {\n"
            "    \"author\": [\n"
            "      {\n"
            "        \"family\": \"F\"\n"
            "      }\n"
            "    ],\n"
            "    \"id\": \"a\",\n"
            "    \"title\": \"T\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"b\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(member_text(bundle("lesson"), "meta.json"), record_before);

  ASSERT_TRUE(draft_references_save(data.path(), "lesson", json{{"id", "a"}}));
  EXPECT_EQ(member_text(bundle("lesson"), "references.json"), "[]");

  const json huge = json::array({json{{"id", "h"}, {"note", std::string(kMaxTextBytes, 'n')}}});
  EXPECT_EQ(message_of(draft_references_save(data.path(), "lesson", huge)),
            "a bibliography holds at most 4 MB");
  EXPECT_EQ(message_of(draft_references_save(data.path(), "nothing", json::array())),
            "No such file or directory");
  EXPECT_FALSE(fs::exists(bundle("nothing")));
}

TEST_F(Drafts, the_listing_skips_what_is_not_a_draft_and_puts_the_newest_first) {
  auto by_assistant = text("# Beta {#b}", "beta");
  by_assistant.author = json{{"kind", "assistant"}};
  save(text("# Alpha", "alpha"), 10);
  save(by_assistant, 30);
  save(text("no title", "gamma"), 20);
  fs::copy_file(bundle("alpha"), folder() / "x.kvd.tmp");
  fs::copy_file(bundle("alpha"), folder() / "Notes.kvd");
  fs::copy_file(bundle("alpha"), folder() / ".kvd");
  write_file(folder() / "junk.kvd", "not a zip");
  fs::create_directories(folder() / "folder.kvd");
  ASSERT_EQ(::mkfifo((folder() / "pipe.kvd").c_str(), 0600), 0);  // would block a reader
  hand_made("odd",
            {{"lesson.md", "# Odd"},
             {"meta.json", R"({"title": "  Odd {#o} ", "modified": -4, "author": {"kind": 3}})"}});

  auto list = drafts_list(data.path());
  ASSERT_TRUE(list) << list.message();
  EXPECT_EQ(list->dump(), R"([{"id":"beta","title":"Beta","modified":30,"author":"assistant"},)"
                          R"({"id":"gamma","title":"gamma","modified":20,"author":"reader"},)"
                          R"({"id":"alpha","title":"Alpha","modified":10,"author":"reader"},)"
                          R"({"id":"odd","title":"Odd","modified":0,"author":"reader"}])");
}

TEST_F(Drafts, the_listing_sorts_every_bundle_before_it_keeps_five_hundred) {
  ASSERT_TRUE(dir(data.path()));
  constexpr int kBundles = 520;
  for (int i = 0; i < kBundles; ++i) {
    auto bytes = zip_members({{"lesson.md", fmt::format("# D{}", i)},
                              {"meta.json", fmt::format(R"({{"modified": {}}})", i)}},
                             at(0));
    ASSERT_TRUE(bytes);
    write_file(bundle(fmt::format("d{}", i)), *bytes);
  }
  auto list = drafts_list(data.path());
  ASSERT_TRUE(list) << list.message();
  ASSERT_EQ(list->size(), kMaxListRows);
  EXPECT_EQ(list->front()["id"], fmt::format("d{}", kBundles - 1));
  EXPECT_EQ(list->back()["modified"], kBundles - kMaxListRows);
}

// A lesson whose record names no title is inflated only up to its first
// heading line, a few kilobytes at a time: the heading may lie across two
// pieces and a character may be cut by one. What follows the heading is not
// read, so a fault there shows only when the draft is opened.
TEST_F(Drafts, the_listing_reads_a_lesson_only_up_to_its_heading) {
  const std::string after = std::string(20000, 'q') + "\xff";
  struct Case {
    std::string lesson;
    std::string title;  // empty: not listed
  };
  const std::vector<Case> cases = {
      {"# First\n" + after, "First"},
      {std::string(4093, 'x') + "\n# Across the pieces\n" + after, "Across the pieces"},
      {std::string(4095, 'y') + "\xc3\xa9\n# \xc3\x89t\xc3\xa9 {#e}\n" + after, "\xc3\x89t\xc3\xa9"},
      {std::string(100000, 'z') + "\n## Part\n# Late", "Late"},
      {std::string(100000, 'z'), "c4"},
      {"caf\xe9\n# Title\n", ""},
      {"# caf\xe9\n" + after, ""},
  };
  std::map<std::string, std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = fmt::format("c{}", i);
    hand_made(id, {{"lesson.md", cases[i].lesson}});
    if (!cases[i].title.empty()) expected[id] = cases[i].title;
  }
  auto list = drafts_list(data.path());
  ASSERT_TRUE(list) << list.message();
  std::map<std::string, std::string> listed;
  for (const auto& row : *list) listed[row["id"]] = row["title"];
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(message_of(draft_read(data.path(), "c0")), "lesson.md is not UTF-8 text");
}

TEST_F(Drafts, delete_removes_the_bundle_and_fails_on_a_missing_one) {
  save(text("# D", "gone"), 10);
  save(text("# K", "kept"), 10);
  auto deleted = draft_delete(data.path(), "gone");
  ASSERT_TRUE(deleted) << deleted.message();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(names_in(folder()), (std::set<std::string>{"kept.kvd"}));
  EXPECT_EQ(message_of(draft_delete(data.path(), "gone")), "No such file or directory");
}

}  // namespace
}  // namespace quorvane_drafts
