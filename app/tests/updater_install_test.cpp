// Installing a release: hostile archives never reach outside their folder,
// a failed install leaves the installed copy byte for byte, and an install
// killed at any step leaves one whole tree (the old or the new) whose
// leftovers the next start sweeps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/tests/updater_fixture.hpp"
#include "app/updater/install.hpp"
#include "app/updater/unpack.hpp"

namespace quorvane_updater {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::install_old;
using testing::listing;
using testing::release_entries;
using testing::TempFolder;
using testing::write_archive;

// Each archive is unpacked two levels down, in outside/into, so that an entry which climbs out
// lands in outside or in the scratch folder, where the listings at the end of the loop would show
// it.
TEST(UpdateUnpack, hostile_archives_are_refused_and_nothing_lands_outside_the_folder) {
  const std::string top = "quorvane-0.2.0";
  // The extra entries follow a complete release, the same layout that unpacks without error in the
  // next test. What gets such a case refused is therefore the added entry and not something
  // lacking in the rest.
  auto release_with = [&](std::vector<Entry> extra) {
    auto entries = release_entries("new", top);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  // f0 to f100 make 101 entries, one over the limit of 100 used below. They also hold no quorvane,
  // so only the expected message shows that the count was what stopped the unpacking.
  std::vector<Entry> many;
  for (int i = 0; i < 101; ++i) many.push_back({"f" + std::to_string(i), "x"});
  // `error` is a part of the expected message, not the whole. An empty `entries` stands for a file
  // that is no archive at all.
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error;
  };
  // The names are judged by where they lead: quorvane-0.2.0/../../x starts inside the folder yet
  // resolves to ../x. In the case written through a link, a points to "." and so stays inside; it
  // is the file a/quorvane that must be refused, because its path passes through a link. The 2 MiB
  // of zeros shrink to very little under gzip, so that case passes only if the limit counts
  // unpacked bytes.
  const std::vector<Case> cases{
      {"a name with ..", release_with({{"../x", "escaped"}}), "a path outside its folder (../x)"},
      {"a name climbing out later", release_with({{top + "/../../x", "escaped"}}), "a path outside its folder"},
      {"an absolute name", release_with({{"/tmp/quorvane-escaped", "escaped"}}), "a path outside its folder"},
      {"an absolute link", release_with({{top + "/lib", "", AE_IFLNK, 0777, "/etc"}}),
       "a link that leads outside its folder"},
      {"a link climbing out", release_with({{top + "/up", "", AE_IFLNK, 0777, "../../.."}}),
       "a link that leads outside its folder"},
      {"a file written through a link",
       {{"a", "", AE_IFLNK, 0777, "."}, {"a/quorvane", "#!/bin/sh\n", AE_IFREG, 0755}},
       "a path outside its folder (a/quorvane)"},
      {"a hard link", release_with({{top + "/hard", "", AE_IFREG, 0644, "", top + "/quorvane"}}), "a hard link"},
      {"a FIFO", release_with({{top + "/pipe", "", AE_IFIFO, 0644}}), "not a file, folder or link"},
      {"a device", release_with({{top + "/disk", "", AE_IFCHR, 0644}}), "not a file, folder or link"},
      {"no executable", {{top, "", AE_IFDIR, 0755}, {top + "/resources", "", AE_IFDIR, 0755}},
       "holds no executable quorvane"},
      {"a quorvane that does not run", {{top + "/quorvane", "text", AE_IFREG, 0644}}, "holds no executable quorvane"},
      {"a quorvane that is a link",
       {{top + "/real", "#!/bin/sh\n", AE_IFREG, 0755}, {top + "/quorvane", "", AE_IFLNK, 0777, "real"}},
       "holds no executable quorvane"},
      {"too many entries", many, "more than 100 entries"},
      {"too many bytes", release_with({{top + "/big", std::string(2 << 20, '\0')}}), "unpacks to more than 1048576 bytes"},
      {"not an archive", {}, "the archive cannot be read"},
  };
  // 1 << 20 is the 1048576 named in the expected message, and half of what the oversized entry
  // holds. A release with one extra entry has 8 entries, far below 100, so the other cases do not
  // meet the count limit.
  const UnpackLimits limits{.max_entries = 100, .max_bytes = 1 << 20};
  for (const auto& c : cases) {
    TempFolder scratch;
    fs::create_directories(scratch / "outside" / "into");
    const fs::path archive = scratch / "release.tar.gz";
    if (c.entries.empty()) {
      testing::write_text(archive, "this is not an archive");
    } else {
      write_archive(archive, c.entries);
    }
    auto unpacked = unpack_release(archive, scratch / "outside" / "into", limits);
    ASSERT_FALSE(unpacked.ok()) << c.name;
    EXPECT_NE(unpacked.message().find(c.error), std::string::npos) << c.name << ": " << unpacked.message();
    // This runs after the message check because a refusal alone is not enough: an unpacker could
    // write ../x first and report the error afterwards.
    EXPECT_EQ(testing::entries(scratch / "outside"), std::set<std::string>{"into"}) << c.name;
    EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"outside", "release.tar.gz"})) << c.name;
  }
  // The absolute name points outside every scratch folder, so the listings in the loop cannot see
  // it. A file of this name left by anything else would fail the test too.
  EXPECT_FALSE(fs::exists("/tmp/quorvane-escaped"));
}

TEST(UpdateUnpack, a_release_unpacks_with_its_links_inside_and_modes_without_special_bits) {
  TempFolder scratch;
  fs::create_directories(scratch / "into");
  auto entries = release_entries("new");
  // The setuid bit must be dropped while the rest of the mode stays. `listing` masks with 07777,
  // so a bit that survived would show as 2541 (2048 + 493) instead of the 493 expected below.
  entries.push_back({"quorvane-0.2.0/setuid", "x", AE_IFREG, 04755});
  write_archive(scratch / "release.tar.gz", entries);
  auto tree = unpack_release(scratch / "release.tar.gz", scratch / "into", {});
  ASSERT_TRUE(tree.ok()) << tree.message();
  // The result is the release's own top folder inside `into`, not `into` itself. The paths listed
  // below are therefore relative to the release.
  EXPECT_EQ(tree->filename(), "quorvane-0.2.0");
  auto files = listing(*tree);
  EXPECT_EQ(files["quorvane"], "493 #!/bin/sh\necho new\n");  // 0755
  EXPECT_EQ(files["resources/current"], "link packs/demo.md");
  EXPECT_EQ(files["setuid"], "493 x");

  // Packed from inside the folder (`tar -C folder .`): the tree is the folder itself.
  fs::create_directories(scratch / "flat");
  write_archive(scratch / "flat.tar.gz", {{"./", "", AE_IFDIR, 0755}, {"./quorvane", "#!/bin/sh\n", AE_IFREG, 0755},
                                          {"./resources", "", AE_IFDIR, 0755}});
  auto flat = unpack_release(scratch / "flat.tar.gz", scratch / "flat", {});
  ASSERT_TRUE(flat.ok()) << flat.message();
  // Paths compare as text, not by the folder they lead to, so the expected side is made canonical
  // to match the form that is returned.
  EXPECT_EQ(*flat, fs::canonical(scratch / "flat"));

  // As cpack packs it: no entry for the top folder itself.
  fs::create_directories(scratch / "packed");
  // The top folder has to be created from the file's path alone. This archive also has no
  // resources, which unpacking accepts; an executable quorvane is enough.
  write_archive(scratch / "packed.tar.gz", {{"quorvane-0.2.0/quorvane", "#!/bin/sh\n", AE_IFREG, 0755}});
  auto packed = unpack_release(scratch / "packed.tar.gz", scratch / "packed", {});
  ASSERT_TRUE(packed.ok()) << packed.message();
  EXPECT_EQ(packed->filename(), "quorvane-0.2.0");
}

// Each test starts with an old copy in `folder`, a good release in `archive`, and a listing of
// both trees as text. A tree is compared by its paths, modes, contents and link targets; times and
// owners are not part of it.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    install_old(folder);
    write_archive(archive, release_entries("new"));
    old_tree = listing(folder);
    // The reference copy is unpacked in a scratch folder of its own. In `scratch` it would show up
    // in the tests that expect nothing there but the installed folder and the archive.
    TempFolder expected;
    fs::create_directories(expected / "into");
    new_tree = listing(*unpack_release(archive, expected / "into", {}));
  }

  // `scratch` must stay the first member: members are initialised in the order they are declared,
  // and the paths below are built from it.
  TempFolder scratch;
  fs::path folder = scratch / "quorvane";
  fs::path archive = scratch / "quorvane-0.2.0-linux-x86_64.tar.gz";
  std::map<std::string, std::string> old_tree;
  std::map<std::string, std::string> new_tree;
};

TEST_F(UpdateInstall, the_new_tree_takes_the_folders_place_and_nothing_is_left_beside_it) {
  fs::permissions(folder, fs::perms(0755));
  auto installed = install_release(archive, folder);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(listing(folder), new_tree);
  // `listing` covers what lies under the folder but not the folder itself, so its own mode needs a
  // separate check.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));
  EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"quorvane", archive.filename().string()}));
}

// The two archives fail in different ways: the first is readable but has an entry that climbs out,
// the second cannot be read as an archive. The tree is compared once, after both attempts.
TEST_F(UpdateInstall, a_failed_install_changes_nothing) {
  write_archive(archive, {{"../escape", "x"}});
  EXPECT_FALSE(install_release(archive, folder).ok());
  testing::write_text(archive, "truncated");
  EXPECT_FALSE(install_release(archive, folder).ok());
  EXPECT_EQ(listing(folder), old_tree);
  EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"quorvane", archive.filename().string()}));
}

TEST_F(UpdateInstall, only_an_installed_copy_is_replaced) {
  // A build folder holds the executable without its resources beside it.
  fs::remove_all(folder / "resources");
  auto installed = install_release(archive, folder);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.message().find("does not run from an installed folder"), std::string::npos);
}

TEST_F(UpdateInstall, a_folder_the_user_cannot_write_fails_with_its_reason) {
  // As a system package installs it: the folder and the one holding it
  // belong to another user (root, when the test runs as root: the install
  // then runs as "nobody").
  fs::permissions(scratch.path(), fs::perms(0755));
  std::string message;
  // Root is not held back by permission bits, so taking away write access would not stop the
  // install. The child gives up root instead, and forking leaves the parent's own user unchanged
  // for the checks that follow.
  if (::geteuid() == 0) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      // The group goes first, since after setuid the process no longer has the right to change it.
      // Exit code 2 makes the parent's check of the exit status fail, rather than letting the
      // install run as root.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      auto installed = install_release(archive, folder);
      // A success is sent back as the word "installed", which lacks the expected text and so fails
      // the test with a readable message. The message needs the pipe because the child's memory is
      // its own.
      std::string text = installed.ok() ? "installed" : installed.message();
      (void)!::write(pipe_ends[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char buffer[512];
    // The loop ends when read returns 0, which happens only once every write end is closed. That
    // is why the parent closes its own copy first; otherwise it would wait forever.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    // Only the holding folder loses write access here. Putting another folder in the place of
    // `folder` changes entries of the holding folder, so that is enough to be refused. The mode is
    // restored before anything is checked.
    fs::permissions(scratch.path(), fs::perms(0555));
    auto installed = install_release(archive, folder);
    fs::permissions(scratch.path(), fs::perms(0755));
    message = installed.ok() ? "installed" : installed.message();
  }
  EXPECT_NE(message.find("cannot be changed (Permission denied)"), std::string::npos) << message;
  EXPECT_EQ(listing(folder), old_tree);
  EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"quorvane", archive.filename().string()}));
}

TEST_F(UpdateInstall, an_install_killed_at_any_step_leaves_one_whole_tree_and_the_next_start_sweeps) {
  for (auto stop : {InstallStep::staged, InstallStep::unpacked, InstallStep::checked, InstallStep::exchanged,
                    InstallStep::done}) {
    // An earlier round may have left the new tree in place, so each round puts the old copy back.
    fs::remove_all(folder);
    install_old(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallOptions options;
      // SIGKILL cannot be caught, so no destructor or cleanup of the install runs in the child.
      // The disk stays as it was at that step.
      options.on_step = [stop](InstallStep at) {
        if (at == stop) ::kill(::getpid(), SIGKILL);
      };
      (void)install_release(archive, folder, options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This also proves that the step was reached: a child that never came to `stop` would finish
    // the install and exit normally.
    ASSERT_TRUE(WIFSIGNALED(status)) << static_cast<int>(stop);
    // The exchange is the turning point. Killed at `checked`, the folder must still hold the old
    // tree; killed at `exchanged`, it must already hold the new one. The tree is compared before
    // the sweep, so it has to be whole without any repair.
    const bool replaced = stop == InstallStep::exchanged || stop == InstallStep::done;
    EXPECT_EQ(listing(folder), replaced ? new_tree : old_tree) << "killed at step " << static_cast<int>(stop);
    sweep_leftovers(folder);
    EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"quorvane", archive.filename().string()}))
        << "killed at step " << static_cast<int>(stop);
  }
}

}  // namespace
}  // namespace quorvane_updater
