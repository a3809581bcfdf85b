#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using ::testing::HasSubstr;
using testing::read_text;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::write_text;

struct NamingCase {
  const char* label;
  AtomicWriteOptions options;
};

class AtomicWriteNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(AtomicWriteNaming, atomic_write_replaces_the_whole_file_and_leaves_no_temporary) {
  TempFolder folder;
  const fs::path target = folder / "figures.json";
  ASSERT_TRUE(write_file_atomically(target, "first version, longer", GetParam().options).ok());
  EXPECT_EQ(read_text(target), "first version, longer");
  ASSERT_TRUE(write_file_atomically(target, "second", GetParam().options).ok());
  EXPECT_EQ(read_text(target), "second");
  ASSERT_TRUE(write_file_atomically(target, "", GetParam().options).ok());
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"figures.json"});
}

INSTANTIATE_TEST_SUITE_P(Naming, AtomicWriteNaming,
                         ::testing::Values(NamingCase{"unique", {}},
                                           NamingCase{"fixed_part", {.fixed_suffix = ".part"}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(AtomicWrite, failed_write_leaves_the_target_untouched_and_no_temporary) {
  struct Case {
    const char* label;
    std::function<fs::path(const fs::path&)> arrange;  // answers the target
    const char* reason;
  };
  const Case cases[] = {
      {"a folder is in the way",
       [](const fs::path& root) {
         fs::create_directory(root / "draft.kvd");
         write_text(root / "draft.kvd" / "inside", "kept");
         return root / "draft.kvd";
       },
       "Is a directory"},
      {"the parent is a file",
       [](const fs::path& root) {
         write_text(root / "plain", "kept");
         return root / "plain" / "draft.kvd";
       },
       "Not a directory"},
      {"the parent is missing", [](const fs::path& root) { return root / "missing" / "draft.kvd"; },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const AtomicWriteOptions& options :
         {AtomicWriteOptions{}, AtomicWriteOptions{.fixed_suffix = ".part"}}) {
      SCOPED_TRACE(c.label + std::string(options.fixed_suffix.empty() ? " (unique)" : " (.part)"));
      TempFolder folder;
      const fs::path target = c.arrange(folder.path());
      const auto before = entries(folder.path());
      auto written = write_file_atomically(target, "new bytes", options);
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.message(), "Could not write " + target.string() + ": " + c.reason + ".");
      EXPECT_EQ(entries(folder.path()), before);
      if (fs::is_directory(target)) {
        EXPECT_EQ(read_text(target / "inside"), "kept");
      }
    }
  }
}

TEST(AtomicWrite, read_only_folder_fails_without_touching_the_target) {
  TempFolder folder;
  const fs::path locked = folder / "locked";
  fs::create_directory(locked);
  write_text(locked / "state.json", "old");
  ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  // Root writes into read-only folders anyway; the check means nothing then.
  const int probe = ::open((locked / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (probe >= 0) {
    ::close(probe);
    ::unlink((locked / "probe").c_str());
    GTEST_SKIP() << "this user can write into read-only folders";
  }
  auto written = write_file_atomically(locked / "state.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.message(), HasSubstr("Permission denied"));
  EXPECT_EQ(read_text(locked / "state.json"), "old");
  EXPECT_EQ(entries(locked), std::set<std::string>{"state.json"});
}

TEST(AtomicWrite, never_writes_through_symbolic_links) {
  TempFolder folder;
  const fs::path outside = folder / "outside.txt";
  write_text(outside, "precious");
  fs::create_directory(folder / "data");
  // A stale fixed-name temporary that an attacker turned into a link...
  fs::create_symlink(outside, folder / "data" / "state.json.part");
  ASSERT_TRUE(
      write_file_atomically(folder / "data" / "state.json", "mine", {.fixed_suffix = ".part"})
          .ok());
  // ...and a target that is a link: the link is replaced, not followed.
  fs::create_symlink(outside, folder / "data" / "linked.json");
  ASSERT_TRUE(write_file_atomically(folder / "data" / "linked.json", "mine too").ok());

  EXPECT_EQ(read_text(outside), "precious");
  EXPECT_EQ(read_text(folder / "data" / "state.json"), "mine");
  EXPECT_FALSE(fs::is_symlink(folder / "data" / "linked.json"));
  EXPECT_EQ(read_text(folder / "data" / "linked.json"), "mine too");
  EXPECT_EQ(entries(folder / "data"), (std::set<std::string>{"linked.json", "state.json"}));
}

TEST(AtomicWrite, new_file_gets_the_requested_mode) {
  TempFolder folder;
  ASSERT_TRUE(write_file_atomically(folder / "secret", "token", {.mode = 0600}).ok());
  struct stat info {};
  ASSERT_EQ(::stat((folder / "secret").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PrivateDir, private_dirs_are_0700_and_never_reused) {
  TempFolder folder;
  auto first = make_private_dir(folder.path(), "goose-home-");
  auto second = make_private_dir(folder.path(), "goose-home-");
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_NE(*first, *second);
  for (const fs::path& made : {*first, *second}) {
    EXPECT_THAT(made.filename().string(), StartsWith("goose-home-"));
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(made));
  }

  auto nowhere = make_private_dir(folder / "missing", "x-");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.message(), "Could not create a private folder in " +
                                   (folder / "missing").string() + ": No such file or directory.");
}

TEST(SafeRelativeName, only_plain_relative_names_pass) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"history.json", true},
      {"lean/Pack/Basic.lean", true},
      {"..hidden", true},
      {"name..", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../outside", false},
      {"a/../../b", false},
      {"a/..", false},
      {".", false},
      {"./a", false},
      {"a//b", false},
      {"a/", false},
      {"a\\..\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_safe_relative_name(c.name), c.safe) << '"' << c.name << '"';
  }
  EXPECT_EQ(safe_relative_path("../x").message(), "../x is not a safe relative name.");
  EXPECT_EQ(*safe_relative_path("a/b"), fs::path("a/b"));
}

}  // namespace
}  // namespace quorvane_base
