// Saving drafts (drafts/store_save.cpp): new ids, the record and its history,
// the reader's first edit of an assistant draft, members kept, saves at once
// and a save killed at any moment.

#include "drafts/store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "drafts/tests/store_fixture.hpp"

namespace quorvane_drafts {
namespace {

using namespace testing;
using json = nlohmann::json;

// A taken id gets a number after it, starting at 2, and the earlier draft stays as it was.
TEST_F(Drafts, a_save_without_an_id_takes_the_next_free_id_from_the_title) {
  const auto groups = text("# Groups and Rings {#sec:groups}\n\nText", std::nullopt);
  EXPECT_EQ(save(groups, 10), "groups-and-rings");
  EXPECT_EQ(save(groups, 11), "groups-and-rings-2");
  const auto plain = text("no heading here", std::nullopt);
  EXPECT_EQ(save(plain, 12), "draft");
  EXPECT_EQ(save(plain, 13), "draft-2");
  // Without a heading the title falls back to the id the save finally took, not to the bare
  // "draft" it started from.
  EXPECT_EQ(meta("draft-2")["title"], "draft-2");
  EXPECT_EQ(meta("groups-and-rings")["title"], "Groups and Rings");
}

// The limit is inclusive and holds for the text and the transcript separately: exactly
// kMaxTextBytes passes, one byte more is refused.
TEST_F(Drafts, texts_and_transcripts_up_to_four_mebibytes_are_saved) {
  const std::string most(kMaxTextBytes, 'x');
  save(text(most), 10);
  const std::string before = read_file(bundle("lesson"));

  auto too_long = text(most + "x");
  EXPECT_EQ(message_of(write_bundle(folder(), too_long, at(20))), "a draft holds at most 4 MB");
  auto transcript = text("short");
  transcript.transcript = most + "x";
  EXPECT_EQ(message_of(write_bundle(folder(), transcript, at(20))), "a draft holds at most 4 MB");
  transcript.transcript = most;
  // Both refused saves must leave the bundle byte for byte as it was, so this comparison has to
  // come before the next successful save.
  EXPECT_EQ(read_file(bundle("lesson")), before);
  save(transcript, 30);
  EXPECT_EQ(member_text(bundle("lesson"), "transcript.json").size(), kMaxTextBytes);
}

TEST_F(Drafts, the_record_is_pretty_json_and_keeps_created_and_author) {
  save(text("# Title\nbody"), 1700000000);
  // Compared as a whole string, this pins the sorted keys, the indent of two spaces and the
  // missing newline at the end.
  EXPECT_EQ(member_text(bundle("lesson"), "meta.json"),
            "{\n"
            "  \"author\": {\n"
            "    \"kind\": \"reader\"\n"
            "  },\n"
            "  \"created\": 1700000000,\n"
            "  \"format\": \"quorvane-lesson/1\",\n"
            "  \"modified\": 1700000000,\n"
            "  \"title\": \"Title\"\n"
            "}");
  auto by_assistant = text("# Title\nmore");
  by_assistant.author = json{{"kind", "assistant"}, {"model", "m"}};
  save(by_assistant, 1700000100);
  // This save names no author, so the assistant's entry from the save before is carried over,
  // while the title is read anew from the text.
  save(text("# Renamed"), 1700000200);
  const json record = meta("lesson");
  EXPECT_EQ(record["created"], 1700000000);
  EXPECT_EQ(record["modified"], 1700000200);
  EXPECT_EQ(record["author"], (json{{"kind", "assistant"}, {"model", "m"}}));
  EXPECT_EQ(record["title"], "Renamed");
}

// A replaced text is numbered by the "modified" of the record it belonged to. The unchanged save
// at 101 adds no history but still moves "modified", which is why v0 ends up as history/101.md and
// not history/100.md.
TEST_F(Drafts, each_change_adds_one_history_member_and_twenty_are_kept) {
  save(text("v0"), 100);
  save(text("v0"), 101);  // unchanged: no history
  EXPECT_EQ(member_names(bundle("lesson")), (std::vector<std::string>{"lesson.md", "meta.json"}));
  save(text("v1"), 200);
  EXPECT_EQ(member_text(bundle("lesson"), "history/101.md"), "v0");
  // Saves within one second: one more than the largest number.
  save(text("v2"), 200);
  // When v3 arrives, "modified" is still 200 but history/200.md already holds v1, so v2 takes 201.
  save(text("v3"), 200);
  EXPECT_EQ(member_text(bundle("lesson"), "history/200.md"), "v1");
  EXPECT_EQ(member_text(bundle("lesson"), "history/201.md"), "v2");
  // Version i is saved at 300 + i. After v25 there have been 25 replaced texts, numbered 101, 200,
  // 201, 202 and 304 to 324; trimming to twenty drops the five lowest and leaves 305 to 324.
  for (int i = 4; i <= 25; ++i) save(text(fmt::format("v{}", i)), 300 + i);

  auto versions = draft_versions(data.path(), "lesson");
  ASSERT_TRUE(versions) << versions.message();
  ASSERT_EQ(versions->size(), kMaxHistory);
  // The twenty newest: v5 to v24, newest first, each numbered by the save it
  // replaced.
  for (std::size_t i = 0; i < kMaxHistory; ++i) {
    const int version = 24 - static_cast<int>(i);
    EXPECT_EQ((*versions)[i]["source"], fmt::format("v{}", version));
    EXPECT_EQ((*versions)[i]["saved"], 300 + version);
    EXPECT_EQ((*versions)[i]["name"], fmt::format("history/{}.md", 300 + version));
  }
}

// A missing "modified" counts as 0, so a bundle made elsewhere with an empty record can still be
// saved over without losing its text.
TEST_F(Drafts, a_record_without_modified_numbers_the_first_history_member_zero) {
  hand_made("lesson", {{"lesson.md", "old"}, {"meta.json", "{}"}});
  save(text("new"), 500);
  EXPECT_EQ(member_text(bundle("lesson"), "history/0.md"), "old");
}

// The number in this name is the largest that 64 unsigned bits hold, so one more would wrap to 0.
// The save takes the nearest free number below instead: "old" gets the one ending in 614, then
// "new" the one ending in 613. From there on, higher numbers no longer mean newer texts.
TEST_F(Drafts, a_history_number_that_cannot_grow_never_wraps_onto_a_taken_name) {
  const std::string largest = "history/18446744073709551615.md";
  hand_made("lesson",
            {{"lesson.md", "old"}, {"meta.json", R"({"modified": 5})"}, {largest, "older"}});
  save(text("new"), 600);
  save(text("newer"), 601);
  // A fresh reader that refuses duplicate names opens it.
  const auto names = member_names(bundle("lesson"));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(member_text(bundle("lesson"), largest), "older");
  EXPECT_EQ(member_text(bundle("lesson"), "history/18446744073709551614.md"), "old");
  EXPECT_EQ(member_text(bundle("lesson"), "history/18446744073709551613.md"), "new");
}

// The original is written once, at the reader's first edit, and later edits must not replace it.
// The "edited" entry instead follows the reader's latest edit.
TEST_F(Drafts, the_readers_first_edit_of_an_assistant_draft_keeps_the_original) {
  auto first = text("A");
  first.author = json{{"kind", "assistant"}};
  save(first, 10);
  auto edit = text("B");
  edit.edited_by = "reader";
  save(edit, 20);
  EXPECT_EQ(member_text(bundle("lesson"), "original.md"), "A");
  EXPECT_EQ(meta("lesson")["edited"], (json{{"at", 20}, {"by", "reader"}}));

  edit.source = "C";
  save(edit, 30);
  EXPECT_EQ(member_text(bundle("lesson"), "original.md"), "A");
  EXPECT_EQ(meta("lesson")["edited"]["at"], 30);
  // Saves by the assistant or by nobody named change the text but must leave "edited" at the
  // reader's last edit, 30. Both happen at 40, so the text of the first becomes history/40.md.
  for (std::optional<std::string> other :
       {std::optional<std::string>("assistant"), std::optional<std::string>()}) {
    auto later = text("D" + other.value_or(""));
    later.edited_by = other;
    save(later, 40);
    EXPECT_EQ(meta("lesson")["edited"]["at"], 30);
  }

  auto versions = draft_versions(data.path(), "lesson");
  ASSERT_TRUE(versions) << versions.message();
  // The original leads the list with "saved" 0, ahead of the history, which runs newest first: 40,
  // 30, 20, 10. The text "A" therefore appears twice, as the original and as the oldest history
  // member.
  EXPECT_EQ(versions->front().dump(), R"({"name":"original","saved":0,"source":"A"})");
  EXPECT_EQ((*versions)[1]["source"], "Dassistant");
  EXPECT_EQ((*versions)[1]["saved"], 40);
  EXPECT_EQ(versions->back()["source"], "A");
}

TEST_F(Drafts, the_readers_edit_keeps_the_original_even_when_the_text_is_unchanged) {
  auto first = text("A");
  first.author = json{{"kind", "assistant"}};
  save(first, 10);
  auto edit = text("A");
  edit.edited_by = "reader";
  save(edit, 20);
  // An unchanged text adds no history member, yet original.md must still appear. The names come in
  // archive order, which shows lesson.md and meta.json written after the other members.
  EXPECT_EQ(member_names(bundle("lesson")),
            (std::vector<std::string>{"original.md", "lesson.md", "meta.json"}));
}

TEST_F(Drafts, a_save_keeps_transcript_bibliography_and_members_it_does_not_know) {
  auto first = text("one");
  first.transcript = R"([{"role":"user"}])";
  save(first, 10);
  ASSERT_TRUE(draft_references_save(data.path(), "lesson", json::parse(R"([{"id":"k"}])")));
  // Someone adds a picture and a folder entry by hand.
  auto members = unzip_all(bundle("lesson"));
  members.emplace_back("figures/", "");
  // The length is given because the bytes include a zero, where a plain C string would end. The
  // 0xff byte is not valid UTF-8, so the picture survives only if unknown members are carried as
  // raw bytes.
  const std::string picture("\x89PNG\r\n\x1a\n\xff\x00\x01", 11);
  members.emplace_back("figures/plot.png", picture);
  hand_made("lesson", members);

  save(text("two"), 20);
  EXPECT_EQ(member_text(bundle("lesson"), "transcript.json"), R"([{"role":"user"}])");
  EXPECT_EQ(json::parse(member_text(bundle("lesson"), "references.json")),
            json::parse(R"([{"id":"k"}])"));
  EXPECT_EQ(member_text(bundle("lesson"), "figures/plot.png"), picture);
  const auto names = member_names(bundle("lesson"));
  // Folder entries are the one thing dropped; the file inside the folder keeps its full name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "figures/"), 0);

  // A transcript in the request replaces the stored one; the save of "two" carried none and so
  // kept it.
  auto replaced = text("three");
  replaced.transcript = "[]";
  save(replaced, 30);
  EXPECT_EQ(member_text(bundle("lesson"), "transcript.json"), "[]");
  auto read = draft_read(data.path(), "lesson");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ((*read)["source"], "three");
}

// Each thread rewrites the same bundle, one changing the text and the other the references. If one
// save worked from a copy read before the other's landed, it would put back old content and lose a
// change.
TEST_F(Drafts, two_saves_of_one_draft_at_once_both_land) {
  save(text("# T\nv0"), 10);
  constexpr int kRounds = 30;
  std::thread editor([&] {
    for (int i = 1; i <= kRounds; ++i) {
      auto saved = write_bundle(folder(), text(fmt::format("# T\nv{}", i)), at(100 + i));
      EXPECT_TRUE(saved) << saved.message();
    }
  });
  std::thread assistant([&] {
    for (int i = 1; i <= kRounds; ++i) {
      auto saved = draft_references_save(data.path(), "lesson",
                                         json::array({json{{"id", fmt::format("r{}", i)}}}));
      EXPECT_TRUE(saved) << saved.message();
    }
  });
  editor.join();
  assistant.join();
  auto read = draft_read(data.path(), "lesson");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ((*read)["source"], "# T\nv30");
  EXPECT_EQ((*read)["references"].dump(), R"([{"id":"r30"}])");
  auto versions = draft_versions(data.path(), "lesson");
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), kMaxHistory);
  for (std::size_t i = 0; i < kMaxHistory; ++i) {
    // With 30 rounds this expects v29 down to v10 without a gap: every text save is recorded once,
    // and the references saves in between add no history.
    EXPECT_EQ((*versions)[i]["source"], fmt::format("# T\nv{}", kRounds - 1 - static_cast<int>(i)));
  }
  // The set must match exactly, so a temporary file left in the folder would fail here too.
  EXPECT_EQ(names_in(folder()), (std::set<std::string>{"lesson.kvd"}));
}

TEST_F(Drafts, new_drafts_saved_at_once_under_one_title_all_get_their_own_id) {
  // The writers call write_bundle directly, not through the fixture's save, so dir is called once
  // here before they start.
  ASSERT_TRUE(dir(data.path()));
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto saved =
          write_bundle(folder(), text(fmt::format("# Same\nby {}", i), std::nullopt), at(10));
      EXPECT_TRUE(saved) << saved.message();
    });
  }
  for (auto& writer : writers) writer.join();
  std::set<std::string> bodies;
  for (const auto& name : names_in(folder())) {
    ASSERT_TRUE(name.ends_with(".kvd")) << name;
    bodies.insert(member_text(folder() / name, "lesson.md"));
  }
  // Every writer's text is different. Had two of them taken the same id, one would have replaced
  // the other and fewer than eight bodies would remain.
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kWriters));
}

// A child process saves one draft over and over; it is killed at random
// moments, and after each kill the bundle must still read whole.
TEST_F(Drafts, a_save_killed_at_any_moment_never_leaves_an_unreadable_bundle) {
  // A whole bundle has to exist before the first round, since the kill may come before the child
  // finishes any save.
  save(text("# Killed\nstart"), 1);
  std::random_device seed_source;
  const unsigned seed = seed_source();
  // The seed is shown on failure so that the same series of delays can be drawn again, though not
  // the exact moment each kill lands.
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 random(seed);
  const std::string filler(200'000, 'x');
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop, so it cannot run on into the parent's checks. It ends by
    // the parent's kill or, through the death signal, when the parent itself dies.
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int i = 0;; ++i) {
        auto request = text(fmt::format("# Killed\n{} {}\n{}", round, i, filler));
        request.transcript = filler;
        (void)write_bundle(folder(), request, at(1000 + i));
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ::kill(child, SIGKILL);
    // The child must be reaped before the bundle is read; until then it might still be writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    auto members = read_members(bundle("lesson"));
    ASSERT_TRUE(members) << "round " << round << ": " << members.message();
    auto read = draft_read(data.path(), "lesson");
    ASSERT_TRUE(read) << "round " << round << ": " << read.message();
    // Which save landed last is unknown, so only the prefix shared by the starting text and all
    // the child's texts is checked.
    EXPECT_TRUE((*read)["source"].get<std::string>().starts_with("# Killed\n"));
  }
}

}  // namespace
}  // namespace quorvane_drafts
