// Self-update against an update service double on loopback: the check
// offers only a newer version, the download streams with its progress and
// fails cleanly in every way a host fails, and only a release whose
// signature and trusted comment are right replaces the installed copy.

#include <gtest/gtest.h>

#include <numeric>

#include "app/tests/updater_fixture.hpp"
#include "app/updater/updater.hpp"
#include "release_server.hpp"

namespace quorvane_updater {
namespace {

namespace fs = std::filesystem;
using quorvane_fakes::Act;
using quorvane_fakes::ReleaseServer;
using testing::Minisign;
using testing::TempFolder;

// The fixture keeps a published site, a folder for downloads and an installed copy apart under one
// scratch folder. A test changes what is published or how it is served, then goes through check,
// download and install with the same `settings`.
class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and the test body does not run, so nothing touches `keys` or
    // `server` while they are still empty.
    if (!Minisign::program()) GTEST_SKIP() << "minisign is not installed";
    fs::create_directories(site);
    fs::create_directories(temp);
    testing::install_old(folder);
    keys.emplace(scratch.path(), "update");
    testing::write_archive(site / artefact, testing::release_entries("new"));
    // The server has to exist before `publish`, which writes its address into the manifest. The
    // archive and the keys come earlier still, because the signature is made from both.
    server.emplace(site);
    publish("0.2.0", keys->sign(site / artefact, "quorvane 0.2.0 linux-x86_64"));

    settings.endpoint = server->base() + "/latest.json";
    settings.pubkey = keys->config_key();
    settings.current_version = "0.1.0";
    settings.install_folder = folder;
    settings.loopback_http = true;
    settings.user_agent = "Quorvane/0.1.0";
    // Downloads get an otherwise empty folder, so any name found in it after a failure is a
    // leftover.
    settings.download.temp_parent = temp;
    // The stalled download has to run into this limit, so half a second keeps that test short.
    settings.download.read_timeout = std::chrono::milliseconds(500);
  }

  // Takes the signature as minisign wrote it and encodes it here. The download address names the
  // same archive whatever `version` says, so a test can offer a version that the archive was not
  // made for.
  void publish(const std::string& version, const std::string& signature) {
    nlohmann::json manifest{
        {"version", version},
        {"notes", "Faster proofs"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server->base() + "/" + artefact},
            {"signature", Minisign::encode(signature)}}}}}};
    testing::write_text(site / "latest.json", manifest.dump());
  }

  // Checks, expecting an update.
  PendingUpdate offered() {
    // The ASSERT macros work only in functions that return void, so this uses EXPECT and hands
    // back an empty PendingUpdate on failure. `found` has two layers: the first tells whether the
    // check worked, the second whether there is an update.
    auto found = check(settings, {});
    EXPECT_TRUE(found.ok()) << found.message();
    EXPECT_TRUE(found.ok() && found->has_value());
    return found.ok() && found->has_value() ? **found : PendingUpdate{};
  }

  // What the download reported, one line per event.
  struct Recorded {
    std::vector<std::string> events;
    std::uint64_t progressed = 0;
  };
  // The callbacks keep a reference to `into`, which must outlive the download. Chunks are only
  // summed and add no event, so a complete download leaves exactly two lines.
  DownloadEvents recording(Recorded& into) {
    return {[&into](std::optional<std::uint64_t> length) {
              into.events.push_back("Started " + (length ? std::to_string(*length) : std::string("none")));
            },
            [&into](std::uint64_t chunk) { into.progressed += chunk; },
            [&into] { into.events.push_back("Finished"); }};
  }

  // The folder is declared first because the paths are built from it. Members are destroyed in
  // reverse order, so the server goes before the folder it serves from.
  TempFolder scratch;
  fs::path site = scratch / "site";
  fs::path temp = scratch / "temp";
  fs::path folder = scratch / "quorvane";
  std::string artefact = "quorvane-0.2.0-linux-x86_64.tar.gz";
  std::optional<Minisign> keys;
  std::optional<ReleaseServer> server;
  Settings settings;
};

TEST_F(UpdateService, a_newer_version_is_offered_downloaded_with_progress_and_installed) {
  publish("0.2.0", keys->sign(site / artefact, "quorvane 0.2.0 linux-x86_64"));
  auto update = offered();
  EXPECT_EQ(update.manifest.version_text, "0.2.0");
  EXPECT_EQ(update.manifest.notes, "Faster proofs");
  EXPECT_EQ(update.current_version, "0.1.0");

  Recorded recorded;
  auto bytes = download(settings, update, recording(recorded));
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  const auto size = fs::file_size(site / artefact);
  EXPECT_EQ(recorded.events, (std::vector<std::string>{"Started " + std::to_string(size), "Finished"}));
  EXPECT_EQ(recorded.progressed, size);
  EXPECT_EQ(testing::read_text((*bytes)->file()), testing::read_text(site / artefact));

  auto installed = install(settings, update, **bytes);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(testing::read_text(folder / "quorvane"), "#!/bin/sh\necho new\n");
  // The downloaded archive goes with its resource.
  bytes->reset();
  EXPECT_TRUE(testing::entries(temp).empty());
  // `publish` only writes a file, so the first request in the log is the manifest check, and that
  // is the one whose user agent is tested.
  EXPECT_EQ(server->log().front().user_agent, "Quorvane/0.1.0");
}

TEST_F(UpdateService, progress_comes_in_at_most_a_hundred_steps_that_add_up_to_the_length) {
  // 5 MB that gzip cannot shrink, so the archive stays that long.
  std::string noise(5'000'000, '\0');
  // A xorshift generator with a fixed start gives the same bytes on every run. The start must not
  // be zero, since shifts and XORs of zero give zero again.
  std::uint64_t state = 88172645463325252ull;
  for (auto& byte : noise) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    byte = static_cast<char>(state);
  }
  auto entries = testing::release_entries("new");
  entries.push_back({"quorvane-0.2.0/resources/noise.bin", noise});
  testing::write_archive(site / artefact, entries);
  publish("0.2.0", keys->sign(site / artefact, "quorvane 0.2.0 linux-x86_64"));
  std::vector<std::uint64_t> chunks;
  // Only the progress callback is set. The two empty ones must be tolerated by the download.
  DownloadEvents events{{}, [&](std::uint64_t chunk) { chunks.push_back(chunk); }, {}};
  auto bytes = download(settings, offered(), events);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  const auto size = fs::file_size(site / artefact);
  EXPECT_EQ(std::accumulate(chunks.begin(), chunks.end(), std::uint64_t{0}), size);
  // For an archive of about 5,000,000 bytes, 101 chunks mean some 50 kB each on average. The lower
  // bound of 10 catches the opposite mistake, progress reported in one or two lumps.
  EXPECT_LE(chunks.size(), 101u);
  EXPECT_GE(chunks.size(), 10u);
}

TEST_F(UpdateService, the_same_or_an_older_version_is_no_update) {
  // 0.1.0-rc.1 comes before the current 0.1.0, and 0.1.0+rebuilt equals it because build metadata
  // does not count. A check that finds no update still succeeds; only its optional is empty.
  for (std::string version : {"0.1.0", "0.0.9", "0.1.0-rc.1", "0.1.0+rebuilt"}) {
    publish(version, "");
    auto found = check(settings, {});
    ASSERT_TRUE(found.ok()) << version << ": " << found.message();
    EXPECT_FALSE(found->has_value()) << version;
  }
  // A pre-release is still offered when it is ahead of the current version: 1.0.0-rc.1 comes
  // before 1.0.0 but after 0.1.0.
  publish("1.0.0-rc.1", keys->sign(site / artefact, "quorvane 1.0.0-rc.1 linux-x86_64"));
  EXPECT_TRUE(offered().manifest.version_text == "1.0.0-rc.1");
}

TEST_F(UpdateService, a_check_that_cannot_reach_a_manifest_fails_with_its_reason) {
  // The answers are used up in order, one for each check, so they must stay in the same order as
  // the cases below.
  server->script("/latest.json", {*Act::parse("404"), *Act::parse("stall"), *Act::parse("endless")});
  struct Case {
    std::string name;
    CheckOptions options;
    std::string error;
  };
  // Only the stalled case sets its own time limit, 300 ms, and leaves the other option at its
  // default.
  const std::vector<Case> cases{
      {"404", {}, "the update service answered 404 Not Found"},
      {"a stalled service", {{}, std::chrono::milliseconds(300)}, "the update service cannot be reached"},
      {"an endless answer", {}, "the update manifest is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto found = check(settings, c.options);
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_NE(found.message().find(c.error), std::string::npos) << c.name << ": " << found.message();
  }
  server->release_stalls();
  // Here the address of the manifest itself is refused, although `loopback_http` is on: the
  // setting covers loopback hosts only.
  settings.endpoint = "http://updates.example/latest.json";
  auto off_loopback = check(settings, {});
  ASSERT_FALSE(off_loopback.ok());
  EXPECT_NE(off_loopback.message().find("is neither an https address nor a loopback one"), std::string::npos);
}

TEST_F(UpdateService, a_failed_download_reports_why_and_leaves_nothing_behind) {
  auto update = offered();
  const std::string path = "/" + artefact;
  // The update was obtained before this, so the four answers go to the four downloads, in the
  // order of the cases. "short:100" sends 100 bytes of a longer announced length, which the error
  // then quotes as "100 of".
  server->script(path, {*Act::parse("404"), *Act::parse("short:100"), *Act::parse("stall"), *Act::parse("endless")});
  struct Case {
    std::string name;
    std::uint64_t max_bytes;
    std::string error;
  };
  const std::vector<Case> cases{
      {"404", 1 << 30, "the download failed: the server answered 404 Not Found"},
      {"truncated", 1 << 30, "the download ended early (100 of"},
      {"stalled", 1 << 30, "the download failed: the server sent nothing for"},
      {"endless", 1 << 20, "the download is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    // The endless answer gets the low limit of 1 << 20, the 1048576 in its message. The others get
    // 1 GiB, so that the limit cannot be what stops them.
    settings.download.max_bytes = c.max_bytes;
    Recorded recorded;
    auto bytes = download(settings, update, recording(recorded));
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_NE(bytes.message().find(c.error), std::string::npos) << c.name << ": " << bytes.message();
    EXPECT_TRUE(testing::entries(temp).empty()) << c.name;
    // A failed download may have reported its start, but it must not report "Finished", or whoever
    // listens would take it for complete.
    EXPECT_EQ(std::count(recorded.events.begin(), recorded.events.end(), "Finished"), 0) << c.name;
  }
  server->release_stalls();
  // An announced length above the limit is refused before any byte is kept.
  settings.download.max_bytes = 100;
  auto bytes = download(settings, update, {});
  ASSERT_FALSE(bytes.ok());
  EXPECT_NE(bytes.message().find("the download is larger than 100 bytes"), std::string::npos) << bytes.message();
}

TEST_F(UpdateService, only_a_release_signed_for_the_version_offered_installs) {
  const auto old_tree = testing::listing(folder);
  // Each call to `sign` writes the same .minisig file in `site` again, so a signature is kept as
  // the returned text and not read back later.
  const auto good = keys->sign(site / artefact, "quorvane 0.2.0 linux-x86_64");
  // This pair is written straight into the scratch folder, which is why other.key and other.pub
  // appear in the listing expected at the end.
  Minisign other(scratch.path(), "other");
  struct Case {
    std::string name;
    std::string signature;
    std::vector<Act> acts;  // how the artefact is served
    std::string error;
  };
  // The last two signatures are made with the right key over the right bytes; only the trusted
  // comment differs. Without comparing it with the offered version, an old release could be passed
  // off as a new one.
  const std::vector<Case> cases{
      {"a tampered artefact", good, {*Act::parse("wrong-bytes")}, "its signature does not match the downloaded file"},
      {"another key", other.sign(site / artefact, "quorvane 0.2.0 linux-x86_64"), {}, "signed with another key"},
      // An older signed release offered as a newer version.
      {"a release signed as 0.1.5", keys->sign(site / artefact, "quorvane 0.1.5 linux-x86_64"), {},
       "its signature is for \"quorvane 0.1.5 linux-x86_64\", not for \"quorvane 0.2.0 linux-x86_64\""},
      {"minisign's default comment", keys->sign(site / artefact, "timestamp:1 file:x"), {}, "its signature is for"},
  };
  for (const auto& c : cases) {
    publish("0.2.0", c.signature);
    if (!c.acts.empty()) server->script("/" + artefact, c.acts);
    auto update = offered();
    auto bytes = download(settings, update, {});
    // Even the tampered file downloads without error: the signature is checked by `install`, so a
    // finished download says nothing about who made the file.
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.message();
    auto installed = install(settings, update, **bytes);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_NE(installed.message().find(c.error), std::string::npos) << c.name << ": " << installed.message();
    // The comparison runs after every case against the one listing taken at the start, so a change
    // made by any of the refused installs shows up.
    EXPECT_EQ(testing::listing(folder), old_tree) << c.name;
    EXPECT_EQ(testing::entries(scratch.path()), (std::set<std::string>{"other.key", "other.pub", "quorvane", "site",
                                                                       "temp", "update.key", "update.pub"}))
        << c.name;
  }
}

}  // namespace
}  // namespace quorvane_updater
