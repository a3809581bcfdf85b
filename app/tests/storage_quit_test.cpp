// Quitting with clean-up: which folders the detached shell is given, and the
// shell itself removing them once the process it waits for is gone, while
// the data folder and its drafts stay.

#include "app/storage_quit.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/tests/temp_folder.hpp"

namespace quorvane_lib::storage_quit {
namespace {

namespace fs = std::filesystem;
// Follows the clean-up at quitting through its three steps. web_view_folders derives candidate
// folders from an environment, cleanup_paths drops those that must not be deleted, and
// start_cleanup hands the rest to a shell that waits for a process to end before removing them.
// The data folder and the web view's folders share the same last name, so the middle step has to
// tell them apart by where they really lie.
constexpr std::string_view kId = "org.quorvane.desktop";

TEST(StorageQuit, the_web_view_folders_follow_the_environment) {
  quorvane_base::Environment env{{"HOME", "/home/ada"}};
  // The data folder comes first and the cache second; a later test relies on this order by index.
  EXPECT_EQ(web_view_folders(kId, env), (std::vector<fs::path>{"/home/ada/.local/share/webkitgtk/org.quorvane.desktop",
                                                                 "/home/ada/.cache/org.quorvane.desktop"}));
  env["XDG_DATA_HOME"] = "/home/ada/data";
  env["XDG_CACHE_HOME"] = "relative/cache";  // not absolute: ignored, as the web view does
  EXPECT_EQ(web_view_folders(kId, env), (std::vector<fs::path>{"/home/ada/data/webkitgtk/org.quorvane.desktop",
                                                                 "/home/ada/.cache/org.quorvane.desktop"}));
  // With no HOME and no XDG variable there is no base to build on, so the list is empty rather
  // than relative.
  EXPECT_TRUE(web_view_folders(kId, {}).empty());
}

class CleanupPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    fs::create_directories(home_ / "elsewhere");
  }
  quorvane_base::testing::TempFolder folder_;
  // Initialised from folder_, and data_ from home_, so the three must stay declared in this order.
  fs::path home_ = folder_ / "home";
  fs::path data_ = home_ / ".local/share/org.quorvane.desktop";
};

TEST_F(CleanupPaths, only_the_web_view_folders_inside_home_are_passed) {
  // Two routes to the data folder whose text does not show it: one links a parent, the other the
  // folder itself. Comparing path strings alone would let both pass.
  fs::create_directory_symlink(home_ / ".local/share", home_ / "elsewhere/share-link");
  fs::create_directory_symlink(data_, home_ / "elsewhere/org.quorvane.desktop");
  // Neither web view folder is created in this test, so a path need not exist to be passed.
  const fs::path web_data = home_ / ".local/share/webkitgtk/org.quorvane.desktop";
  const fs::path cache = home_ / ".cache/org.quorvane.desktop";
  struct Case {
    const char* name;
    fs::path path;
    bool passed;
  };
  const Case cases[] = {
      {"the web view's data", web_data, true},
      {"the web view's cache", cache, true},
      {"the same with a trailing separator", fs::path(cache.string() + "/"), true},
      {"the data folder", data_, false},
      {"the data folder, written with ..", home_ / ".local/share/webkitgtk/../org.quorvane.desktop", false},
      {"an ancestor of the data folder", home_ / ".local/share/org.quorvane.desktop/..", false},
      {"the home folder", home_ / "org.quorvane.desktop/..", false},
      {"inside the data folder", data_ / "drafts", false},
      {"the data folder through a link", home_ / "elsewhere/share-link/org.quorvane.desktop", false},
      {"a link to the data folder", home_ / "elsewhere/org.quorvane.desktop", false},
      {"outside home", folder_ / "org.quorvane.desktop", false},
      {"a system folder", "/var/org.quorvane.desktop", false},
      {"a relative path", "org.quorvane.desktop", false},
      {"without the identifier", home_ / ".cache/other", false},
  };
  for (const auto& c : cases) {
    // Each path goes in alone, so a size of 1 or 0 says whether that very path was kept.
    auto passed = cleanup_paths({c.path}, home_, data_, kId);
    EXPECT_EQ(passed.size(), c.passed ? 1u : 0u) << c.name << ": " << c.path;
  }
}

TEST_F(CleanupPaths, a_cache_home_equal_to_the_data_home_never_passes_the_data_folder) {
  // With XDG_CACHE_HOME pointing where XDG_DATA_HOME does, the cache folder
  // the web view is given is the data folder itself.
  quorvane_base::Environment env{{"HOME", home_.string()},
                                 {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                                 {"XDG_CACHE_HOME", (home_ / ".local/share").string()}};
  auto folders = web_view_folders(kId, env);
  ASSERT_EQ(folders.size(), 2u);
  // The cache path is XDG_CACHE_HOME plus the identifier, here .local/share/org.quorvane.desktop
  // under home, which is data_. The filter must drop it and still keep the first folder.
  EXPECT_EQ(folders[1], data_);
  EXPECT_EQ(cleanup_paths(folders, home_, data_, kId),
            (std::vector<fs::path>{home_ / ".local/share/webkitgtk/org.quorvane.desktop"}));
}

TEST_F(CleanupPaths, the_shell_waits_for_the_process_then_removes_only_what_it_was_given) {
  const fs::path web_data = home_ / ".local/share/webkitgtk/org.quorvane.desktop";
  const fs::path cache = home_ / ".cache/org.quorvane.desktop";
  for (const auto& file : {web_data / "localstorage/x", cache / "blobs/y", data_ / "drafts/a.kvd"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "bytes";
  }
  auto paths = cleanup_paths(web_view_folders(kId, {{"HOME", home_.string()}}), home_, data_, kId);
  ASSERT_EQ(paths, (std::vector<fs::path>{web_data, cache}));

  // A stand-in for the program: a child that ends when told to.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  // A pipe reports its end only when every write end is closed, so the child closes its own copy
  // first; otherwise its read would never return. _exit then leaves without running the test
  // program's exit handlers or destructors in the child.
  if (program == 0) {
    ::close(ends[1]);
    char byte;
    (void)!::read(ends[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ends[0]);
  auto started = start_cleanup(program, paths);
  ASSERT_TRUE(started.ok()) << started.message();
  // Gives the shell time to act too early; without the pause the next check could pass before the
  // shell had even started.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(fs::exists(web_data)) << "removed while the program still ran";

  ::close(ends[1]);
  // An ended child keeps its process id until it is reaped, so without this call it could still
  // look alive to the waiting shell.
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  // Polls for at most 100 times 50 ms, about 5 seconds, and stops as soon as both folders are
  // gone.
  for (int i = 0; i < 100 && (fs::exists(web_data) || fs::exists(cache)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(fs::exists(web_data));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(data_ / "drafts/a.kvd"));
  // Only the identifier's folder goes; its parent may hold other programs' data.
  EXPECT_TRUE(fs::exists(home_ / ".local/share/webkitgtk"));
}

}  // namespace
}  // namespace quorvane_lib::storage_quit
