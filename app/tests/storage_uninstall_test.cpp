// Uninstalling: the work kept in a new folder of the documents folder, the
// data folder gone, the keys deleted or named as left, and the installed
// program in the trash only when it lies where the user may trash it.

#include "app/storage_uninstall.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/secrets.hpp"
#include "app/tests/command_harness.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"

namespace quorvane_lib::storage_uninstall {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Keys in memory; accounts listed in `refusing` fail to be deleted.
class MemoryKeys : public KeyStore {
 public:
  // An empty value deletes the account, and deleting an absent one succeeds. The refusal is
  // checked first, so a refusing account keeps its key unchanged.
  quorvane_base::Result<void> put(const std::string& account, const std::string& value) override {
    if (refusing.count(account) != 0) return quorvane_base::fail("The keyring refused");
    if (value.empty()) {
      keys.erase(account);
    } else {
      keys[account] = value;
    }
    return {};
  }
  std::map<std::string, std::string> keys;
  std::set<std::string> refusing;
};

using quorvane_base::testing::write_file;

// Calls uninstall directly, without the dispatcher, so the folders and the key store are handed in
// and most tests need no change to the process environment. Tests fill data_ under a temporary
// home, run a request and look at the answer, the disk and keys_.
class Uninstall : public ::testing::Test {
 protected:
  // No program is named by default, so nothing is there to trash; tests that want one set
  // where.executable on the returned value.
  Places places() {
    return Places{data_, documents_, home_, std::nullopt, {{"HOME", home_.string()}}};
  }
  // On failure it records the message and returns a null JSON value, so the caller's comparisons
  // fail without reading an answer that is not there.
  json run(const Request& request, const Places& where) {
    auto answered = uninstall(states_, where, keys_, request);
    EXPECT_TRUE(answered.ok()) << answered.message();
    return answered.ok() ? json::parse(*answered) : json();
  }

  quorvane_base::testing::TempFolder folder_;
  fs::path home_ = folder_ / "home";
  fs::path data_ = home_ / ".local/share/org.quorvane.desktop";
  fs::path documents_ = home_ / "Documents";
  States states_{false};
  MemoryKeys keys_;
};

TEST_F(Uninstall, work_is_kept_beside_earlier_kept_folders_and_the_rest_goes) {
  write_file(data_ / "drafts/a.kvd", "bundle a");
  write_file(data_ / "drafts/x.kvd/inner", "a folder draft");
  write_file(data_ / "drafts/notes.txt", "not a draft");
  write_file(data_ / "figures.json", "[]");
  write_file(data_ / "lean/toolchains/v4.35.0/bin/lean", "lean");
  // The plain name is taken by a folder and number 2 by a file. Either kind blocks a name, so the
  // first free one is "Quorvane drafts 3" and nothing earlier is merged into or overwritten.
  fs::create_directories(documents_ / "Quorvane drafts");
  write_file(documents_ / "Quorvane drafts 2", "a file of that name");
  states_.lean_servers.slots[folder_ / "project"] = std::make_shared<LeanServers::Slot>();

  auto answer = run(Request{true, {}}, places());
  const fs::path kept = documents_ / "Quorvane drafts 3";
  // Compared as parsed JSON, so the order of the keys plays no part here.
  EXPECT_EQ(answer, json({{"kept", kept.string()}, {"trashed", false}, {"keysLeft", json::array()}}));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(kept)) names.insert(entry.path().filename().string());
  // Comparing the whole set also shows what was left behind: notes.txt and the lean folder are not
  // kept. The figure list gets a new name on the way.
  EXPECT_EQ(names, (std::set<std::string>{"a.kvd", "x.kvd", "Your figures.json"}));
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_TRUE(states_.lean_servers.slots.empty());
}

TEST_F(Uninstall, nothing_to_keep_makes_no_folder_even_without_a_documents_folder) {
  write_file(data_ / "drafts/notes.txt", "not a draft");
  auto answer = run(Request{true, {}}, places());
  // Work was asked to be kept, but notes.txt is not a draft, so the answer is null and the
  // documents folder is not created for nothing.
  EXPECT_TRUE(answer["kept"].is_null());
  EXPECT_FALSE(fs::exists(documents_));
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(Uninstall, only_valid_accounts_are_deleted_and_failures_are_named) {
  fs::create_directories(data_);
  // "host:Example.com" has a stored key on purpose: its capital letter makes the account invalid,
  // so the key must survive although the request names it.
  keys_.keys = {{"openai", "sk-1"}, {"host:Example.com", "k"}, {"anthropic", "sk-2"}, {"host:lab.example", "k"}};
  keys_.refusing = {"anthropic"};
  // Mixes valid accounts with malformed ones, among them a name of 1,048,576 characters, one with
  // a non-ASCII letter and an empty one. One bad entry must not stop those after it:
  // "host:lab.example" stands near the end and is still deleted.
  const std::vector<std::string> accounts{"host:Example.com", "openai", "HOST:lab.example", std::string(1 << 20, 'a'),
                                          "host:la\xc3\xa9", "anthropic", "host:lab.example", ""};
  auto answer = run(Request{false, accounts}, places());
  // Lists only accounts whose deletion was tried and failed. Invalid ones are passed over
  // silently, so "host:Example.com" is not named although its key remains.
  EXPECT_EQ(answer["keysLeft"], json::array({"anthropic"}));
  EXPECT_EQ(keys_.keys, (std::map<std::string, std::string>{{"host:Example.com", "k"}, {"anthropic", "sk-2"}}));
}

TEST_F(Uninstall, a_data_folder_linked_from_elsewhere_goes_with_its_link) {
  const fs::path moved = folder_ / "big-disk/quorvane-data";
  write_file(moved / "drafts/a.kvd", "bundle");
  write_file(moved / "lean/toolchain", "lean");
  // Only the parent is made, since the link itself has to take the place of data_.
  fs::create_directories(data_.parent_path());
  fs::create_directory_symlink(moved, data_);
  auto answer = run(Request{true, {}}, places());
  EXPECT_EQ(answer["kept"], (documents_ / "Quorvane drafts").string());
  EXPECT_TRUE(fs::exists(documents_ / "Quorvane drafts/a.kvd"));
  // Checks the link itself: once the target is gone, a plain exists would say false even for a
  // link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_)));
  EXPECT_FALSE(fs::exists(moved));
  // The target goes, but the folder that held it stays.
  EXPECT_TRUE(fs::exists(folder_ / "big-disk"));

  // A link that leads to the home folder itself: only the link goes.
  write_file(home_ / "own-file", "mine");
  // The first run removed the link, so its path is free again. Following this one would delete the
  // whole home folder.
  fs::create_directory_symlink(home_, data_);
  run(Request{false, {}}, places());
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_)));
  // "mine" is 4 bytes long: the file is still there and untouched.
  EXPECT_EQ(fs::file_size(home_ / "own-file"), 4u);
}

TEST_F(Uninstall, refused_while_lean_is_set_up_or_the_runtime_downloads) {
  write_file(data_ / "drafts/a.kvd", "bundle");
  states_.lean_setup.running = std::make_shared<quorvane_lean::install::Cancel>();
  // Called without run(), which expects success.
  auto refused = uninstall(states_, places(), keys_, Request{true, {"openai"}});
  // Should the call succeed after all, its answer takes the place of the message, so the mismatch
  // shows what was returned.
  EXPECT_EQ(refused.ok() ? *refused : refused.message(), "Lean is being set up: stop it first");
  states_.lean_setup.running.reset();

  states_.downloads.entries["python"].running = true;
  refused = uninstall(states_, places(), keys_, Request{true, {"openai"}});
  EXPECT_EQ(refused.ok() ? *refused : refused.message(), "Python's runtime is being downloaded: stop it first");
  // Both refusals must come before any work starts: the draft is still in place and no documents
  // folder was made.
  EXPECT_TRUE(fs::exists(data_ / "drafts/a.kvd"));
  EXPECT_FALSE(fs::exists(documents_));
}

TEST(UninstallPlaces, the_installed_program_is_found_and_trashed_only_from_the_users_own_places) {
  quorvane_base::testing::TempFolder folder;
  const fs::path home = folder / "home";
  // These folders serve the trashable checks, which need something on disk. installed_program is
  // also given paths that do not exist, so it judges by the path's shape.
  fs::create_directories(home / "Applications/Quorvane/bin");
  fs::create_directories(home / "bin");
  fs::create_directory_symlink("/usr", home / "system");

  // A folder of the program's name is the installation, whether the program lies in its bin/ or
  // directly inside it.
  EXPECT_EQ(installed_program("/opt/quorvane/bin/quorvane", {}), fs::path("/opt/quorvane"));
  EXPECT_EQ(installed_program(home / "Applications/Quorvane/bin/quorvane", {}), home / "Applications/Quorvane");
  EXPECT_EQ(installed_program(home / "Applications/quorvane/quorvane", {}), home / "Applications/quorvane");
  // A build in a source checkout is not an installation to trash.
  EXPECT_EQ(installed_program(home / "src/quorvane/build/app/quorvane", {}), std::nullopt);
  // The name must match as a whole: "quorvane-projects" only begins with it, and taking it would
  // trash a user's own projects.
  EXPECT_EQ(installed_program(home / "quorvane-projects/bin/quorvane", {}), std::nullopt);
  EXPECT_EQ(installed_program("/usr/bin/quorvane", {}), std::nullopt);
  // The folder above bin/ is the home folder itself here, so no installation may be reported.
  EXPECT_EQ(installed_program(home / "bin/quorvane", {}), std::nullopt);
  // An AppImage runs from a temporary mount, and its runtime puts the image's own path in
  // APPIMAGE. That file is what should go, not the mount.
  EXPECT_EQ(installed_program("/tmp/.mount_QuorvXY/usr/bin/quorvane", {{"APPIMAGE", "/home/a/Q.AppImage"}}),
            fs::path("/home/a/Q.AppImage"));

  // It must exist and really lie below home: home itself, a missing folder and a path leaving home
  // through a link are all turned down.
  EXPECT_TRUE(trashable(home / "Applications/Quorvane", home));
  EXPECT_FALSE(trashable("/usr/lib/quorvane", home));
  EXPECT_FALSE(trashable("/opt/quorvane", home));
  EXPECT_FALSE(trashable(home, home));
  EXPECT_FALSE(trashable(home / "system/lib", home));  // inside home only through a link
  EXPECT_FALSE(trashable(home / "Applications/missing", home));
}

TEST_F(Uninstall, the_install_folder_lands_in_the_freedesktop_trash) {
  const fs::path install = home_ / "Applications/quorvane";
  write_file(install / "bin/quorvane", "program");
  fs::create_directories(data_);
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
  // GLib works out this folder once per process and keeps it, so the variables set above come too
  // late if an earlier test already asked. The test is then skipped, as its trash would lie
  // elsewhere.
  if (fs::path(g_get_user_data_dir()) != home_ / ".local/share") {
    GTEST_SKIP() << "GLib fixed its folders earlier in this process; run this test alone";
  }
  Places where = places();
  where.executable = install / "bin/quorvane";
  auto answer = run(Request{false, {}}, where);
  EXPECT_EQ(answer["trashed"], true);
  EXPECT_FALSE(fs::exists(install));
  EXPECT_TRUE(fs::exists(home_ / ".local/share/Trash/files/quorvane/bin/quorvane"));

  // The freedesktop trash's record of where it came from.
  std::ifstream info(home_ / ".local/share/Trash/info/quorvane.trashinfo");
  std::string record((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  // The format percent-encodes special characters in Path, so this plain comparison needs a
  // temporary path without any.
  EXPECT_NE(record.find("[Trash Info]\nPath=" + install.string() + "\n"), std::string::npos) << record;

  // The desktop's own tool sees it too, where it can list the trash (it needs
  // the GVFS daemons).
  std::string command = "HOME='" + home_.string() + "' XDG_DATA_HOME='" + (home_ / ".local/share").string() +
                        "' gio trash --list 2>/dev/null";
  std::string listed;
  // Stays -1 when the pipe cannot be opened, so the listing is checked only after the tool ran and
  // ended with 0.
  int status = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) listed += buffer;
    status = ::pclose(pipe);
  }
  if (status == 0) EXPECT_NE(listed.find(install.string()), std::string::npos) << listed;
}

TEST(UninstallPlaces, the_desktop_files_of_a_prefix_install_go_with_its_folder_and_nothing_else) {
  quorvane_base::testing::TempFolder folder;
  const fs::path prefix = folder / "local";
  const std::string id = "org.quorvane.desktop";
  const std::vector<std::string> ours{
      "share/applications/" + id + ".desktop",
      "share/metainfo/" + id + ".metainfo.xml",
      "share/icons/hicolor/32x32/apps/" + id + ".png",
      "share/icons/hicolor/512x512/apps/" + id + ".png",
      "share/icons/hicolor/scalable/apps/" + id + ".svg",
  };
  const std::vector<std::string> others{
      "share/applications/org.example.Other.desktop",
      "share/icons/hicolor/32x32/apps/org.example.Other.png",
      "share/metainfo/org.example.Other.metainfo.xml",
      "lib/other/quorvane",
  };
  // Run again before each step, because the step before may have removed some of the files.
  auto lay_out = [&] {
    for (const auto& file : ours) write_file(prefix / file, "ours");
    for (const auto& file : others) write_file(prefix / file, "theirs");
  };

  // The program's folder already in the trash, its link in bin/ dangling.
  lay_out();
  fs::create_directories(prefix / "bin");
  // lay_out makes nothing under lib/quorvane, so this link dangles, as it does once the program's
  // folder has been trashed.
  fs::create_symlink("../lib/quorvane/quorvane", prefix / "bin/quorvane");
  // The argument is the install folder, which no longer exists; the prefix is the folder above its
  // lib/.
  remove_desktop_files(prefix / "lib/quorvane");
  for (const auto& file : ours) EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / file))) << file;
  for (const auto& file : others) EXPECT_TRUE(fs::exists(prefix / file)) << file;
  // The link dangles, so only symlink_status can tell that it was really removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "bin/quorvane")));

  // A bin/quorvane that is not the install's own link stays.
  lay_out();
  // The name is free because the first call deleted the old link. This one leads to
  // lib/other/quorvane, so it belongs to another program.
  fs::create_symlink("../lib/other/quorvane", prefix / "bin/quorvane");
  remove_desktop_files(prefix / "lib/quorvane");
  EXPECT_TRUE(fs::is_symlink(prefix / "bin/quorvane"));

  // A folder of another layout (~/Applications/quorvane) leaves the
  // desktop's files alone.
  lay_out();
  // The folder two levels up is the same prefix that holds the desktop files; only the missing
  // lib/ sets this layout apart.
  remove_desktop_files(prefix / "Applications/quorvane");
  for (const auto& file : ours) EXPECT_TRUE(fs::exists(prefix / file)) << file;
}

TEST_F(Uninstall, an_install_under_usr_is_not_trashed_but_the_data_folder_still_goes) {
  fs::create_directories(data_);
  Places where = places();
  where.executable = "/usr/lib/quorvane/quorvane";
  // A program that may not be trashed is no error: run() still expects success, and the rest of
  // the clean-up goes on.
  auto answer = run(Request{false, {}}, where);
  EXPECT_EQ(answer["trashed"], false);
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_TRUE(fs::exists("/usr"));
}

TEST(UninstallCommand, through_the_dispatcher_keys_go_from_the_program_keyring) {
  ASSERT_FALSE(quorvane_base::data_dir_cell().has_value());
  // The program's keyring, kept in memory here: the user's own is never touched.
  secrets::MemoryKeyStore keys;
  keys.plant(std::string(secrets::kService), "openai", "sk-gone");
  keys.plant(std::string(secrets::kService), "anthropic", "sk-stays");
  // Set before any command runs, so the uninstall reaches the planted keys.
  secrets::use_keyring(&keys);
  quorvane_base::testing::TempFolder folder;
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "home/.config").c_str(), 1);
  write_file(folder / "home/.local/share/org.quorvane.desktop/drafts/a.kvd", "bundle");
  testing::CommandHarness commands;
  std::string answer =
      commands.call("storage_uninstall", {{"keepWork", true}, {"accounts", {"openai", "host:Bad"}}}, std::chrono::seconds(10));
  // XDG_CONFIG_HOME also points into the temporary folder, so no setting of the real user names
  // another documents folder and HOME's Documents is used.
  const std::string kept = (folder / "home/Documents/Quorvane drafts").string();
  // Put back before keys goes out of scope, so no pointer to a destroyed store is left behind.
  secrets::use_keyring(nullptr);
  // Compared as text, so the order of the keys counts here, and it is not alphabetical. "host:Bad"
  // is invalid for its capital letter and is not listed as left.
  EXPECT_EQ(answer, "ok: {\"kept\":\"" + kept + "\",\"trashed\":false,\"keysLeft\":[]}");
  EXPECT_EQ(keys.item(secrets::kService, "openai"), std::nullopt);
  EXPECT_EQ(keys.item(secrets::kService, "anthropic"), "sk-stays");
  EXPECT_TRUE(fs::exists(fs::path(kept) / "a.kvd"));
  EXPECT_FALSE(fs::exists(folder / "home/.local/share/org.quorvane.desktop"));
}

}  // namespace
}  // namespace quorvane_lib::storage_uninstall
