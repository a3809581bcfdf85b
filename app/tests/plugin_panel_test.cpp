// The plug-ins panel's commands over a data folder, a resource folder and a
// package CDN of the test's own: a loopback HTTPS host (the release host
// double, under a certificate authority made for the run) serving generated
// wheels that a test lock file lists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/plugin_commands.hpp"
#include "app/tests/scripted_dialogs.hpp"
#include "base/atomic_file.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "base/tests/temp_folder.hpp"
#include "base/sha256.hpp"
#include "release_server.hpp"

namespace quorvane_lib::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

using quorvane_base::testing::write_file;

// Binary mode returns the bytes unchanged, so wheels and order.json compare exactly. A file that
// cannot be opened reads as an empty string.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The id is repeated in the name, which is how the notices and answers below come to say "Plug-in
// org.example.own". By default the plug-in brings one pack and no Python packages, so installing
// it fetches no wheels.
std::string manifest(const std::string& id, const std::string& licence, const std::string& extra = R"("packs":["p"])") {
  return R"({"id":")" + id + R"(","name":"Plug-in )" + id + R"(","version":"1","licence":")" + licence + R"(",)" +
         extra + "}";
}

// `source` is raw JSON and goes in unquoted: callers pass an object such as {"bundled":"demo"}, or
// one that holds a whole manifest.
std::string entry(const std::string& id, const std::string& source, const std::string& licence = "MIT") {
  return R"({"id":")" + id + R"(","name":"Plug-in )" + id + R"(","licence":")" + licence +
         R"(","kinds":["tools"],"description":"d","source":)" + source + "}";
}

// Fixture for the panel's commands, which take their folders and the CDN from `places_`. The
// catalogue gets two entries: a bundled plug-in, and one whose manifest stands in the entry itself
// and asks for the Python package alpha. SetUp creates neither the data folder nor the runtime
// folder, so a test begins with nothing installed and no lock file.
class PluginPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *quorvane_base::make_private_dir(quorvane_base::temp_dir(), "plugin-panel-");
    places_.data = root_ / "data";
    places_.catalogue = root_ / "resources/plugins/catalogue.json";
    places_.resource_plugins = root_ / "resources/plugins";
    places_.runtime = root_ / "runtime";
    // The folder name `demo` has to match the `bundled` value in the catalogue entry. The
    // plug-in's id is separate, and it is the id that names the folder it is installed into.
    write_file(places_.resource_plugins / "demo/quorvane-plugin.json", manifest("org.example.demo", "MIT"));
    write_file(places_.catalogue,
          R"({"entries":[)" + entry("org.example.demo", R"({"bundled":"demo"})") + "," +
              entry("org.example.py", R"({"manifest":)" +
                                          manifest("org.example.py", "MIT", R"("python":{"packages":["alpha"]})") +
                                          "}") +
              "]}");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The CDN: wheels "alpha" (needing "beta") of the given sizes, listed with
  // their digests in the runtime's lock file, served over HTTPS.
  void serve_wheels(std::size_t alpha_bytes, std::size_t beta_bytes) {
    auto openssl = quorvane_base::find_executable("openssl");
    // GTEST_SKIP returns from this helper only, not from the test that called it, so callers look
    // at `server_` afterwards and return while it is still null.
    if (!openssl) GTEST_SKIP() << "openssl is not installed";
    const fs::path cdn = root_ / "cdn";
    const fs::path full = cdn / "pyodide/v0.27.2/full";
    const std::string alpha(alpha_bytes, 'a');
    const std::string beta(beta_bytes, 'b');
    write_file(full / "alpha-1.0-py3-none-any.whl", alpha);
    write_file(full / "beta-2.0-py3-none-any.whl", beta);
    // alpha depends on beta, so a plug-in that asks for alpha alone has to receive both. The
    // digests come from the very bytes written above, so a checksum can fail only if other bytes
    // arrive.
    const json lock = {{"info", {{"version", "0.27.2"}}},
                       {"packages",
                        {{"alpha",
                          {{"file_name", "alpha-1.0-py3-none-any.whl"},
                           {"sha256", quorvane_base::sha256_hex(alpha)},
                           {"depends", {"beta"}}}},
                         {"beta",
                          {{"file_name", "beta-2.0-py3-none-any.whl"},
                           {"sha256", quorvane_base::sha256_hex(beta)},
                           {"depends", json::array()}}}}}};
    write_file(places_.runtime / "pyodide-lock.json", lock.dump());

    // The host is reached by address, and a certificate covers an address through an IP entry in
    // its subjectAltName. Writing this file also creates the `tls` folder in which openssl then
    // runs.
    write_file(root_ / "tls/san.ext", "subjectAltName=IP:127.0.0.1\n");
    quorvane_base::ProcessSpec make;
    make.program = "/bin/sh";
    make.environment = {{"PATH", "/usr/bin:/bin"}};
    make.working_dir = root_ / "tls";
    // Three openssl steps: a self-signed authority, a key and request for the host, then the
    // host's certificate signed by that authority. `set -e` stops at the first failure, so the one
    // exit status checked below covers all three.
    make.args = {"-c",
                 "set -e; o=" + openssl->string() +
                     "; $o req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Test authority' -keyout ca.key -out "
                     "ca.pem 2>/dev/null; $o req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout host.key -out "
                     "host.csr 2>/dev/null; $o x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                     "-days 1 -extfile san.ext -out host.pem 2>/dev/null"};
    auto made = quorvane_base::run(make, "", std::chrono::seconds(60));
    ASSERT_TRUE(made.ok() && made->status.success());
    // Port 0 leaves the choice of port to the system, so the origin is read back from the server
    // once it is up.
    server_ = std::make_unique<quorvane_fakes::ReleaseServer>(
        cdn, "127.0.0.1", 0, quorvane_fakes::Tls{root_ / "tls/host.pem", root_ / "tls/host.key"});
    places_.cdn.origin = server_->base();
    // No system store knows this authority, so without its file the client could not verify the
    // host's certificate.
    places_.cdn.client.ca_file = (root_ / "tls/ca.pem").string();
  }

  fs::path plugins() const { return places_.data / "plugins"; }
  // What the plug-ins folder holds, hidden entries included.
  std::vector<std::string> plugin_folder() const {
    std::vector<std::string> names;
    // directory_iterator throws on a folder that does not exist, and before the first install
    // there is none.
    if (!fs::exists(plugins())) return names;
    for (const auto& e : fs::directory_iterator(plugins())) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare exact lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  PluginPlaces places_;
  std::unique_ptr<quorvane_fakes::ReleaseServer> server_;
};

TEST_F(PluginPanel, ListsTheCatalogueAndTheInstalledWithSortedKeys) {
  // Put straight into the data folder, with no install and no catalogue entry, so it must list as
  // installed but not catalogued.
  write_file(plugins() / "org.example.own/quorvane-plugin.json", manifest("org.example.own", "MIT"));
  // Unparseable on purpose: a damaged plug-in has to stay in the list, with a null manifest, and
  // not fail the whole answer.
  write_file(plugins() / "broken/quorvane-plugin.json", "{");
  ASSERT_TRUE(plugin_install_in(places_, "org.example.demo").ok());
  auto listed = plugins_list_in(places_);
  ASSERT_TRUE(listed.ok()) << listed.message();
  // nlohmann::json keeps object keys in a sorted map by default, so parsing and dumping puts them
  // in order whatever order the answer had.
  const json list = json::parse(*listed);
  // Keys in byte order all the way down: the answer is its own sorted dump.
  EXPECT_EQ(*listed, list.dump());
  ASSERT_EQ(list["catalogue"].size(), 2u);
  EXPECT_EQ(list["catalogue"][0]["installed"], true);
  EXPECT_EQ(list["catalogue"][0]["installable"], true);
  EXPECT_EQ(list["catalogue"][0]["class"], "permissive");
  EXPECT_EQ(list["catalogue"][1]["installed"], false);
  // The indexes below rest on order by name: broken, org.example.demo, org.example.own.
  ASSERT_EQ(list["installed"].size(), 3u);
  EXPECT_EQ(list["installed"][0]["manifest"], nullptr);  // "broken"
  EXPECT_EQ(list["installed"][1]["id"], "org.example.demo");
  EXPECT_EQ(list["installed"][1]["catalogued"], true);
  EXPECT_EQ(list["installed"][1]["libraries"], json::array());
  EXPECT_EQ(list["installed"][2]["catalogued"], false);

  fs::remove(places_.catalogue);
  // A missing catalogue is an error, not an empty list.
  EXPECT_FALSE(plugins_list_in(places_).ok());
}

TEST_F(PluginPanel, InstallsSwitchesAndRemoves) {
  EXPECT_EQ(plugin_install_in(places_, "org.example.absent").message(), "org.example.absent is not in the catalogue");
  // An unknown id is refused without leaving even an empty plug-ins folder behind.
  EXPECT_FALSE(fs::exists(plugins()));
  ASSERT_TRUE(plugin_install_in(places_, "org.example.demo").ok());
  EXPECT_TRUE(fs::exists(plugins() / "org.example.demo/quorvane-plugin.json"));
  ASSERT_TRUE(plugin_set_enabled_in(places_, "org.example.demo", false).ok());
  // Switching off does not remove: the plug-in is still listed, with `enabled` false.
  EXPECT_EQ(json::parse(*plugins_list_in(places_))["installed"][0]["enabled"], false);
  ASSERT_TRUE(plugin_uninstall_in(places_, "org.example.demo").ok());
  EXPECT_FALSE(fs::exists(plugins() / "org.example.demo"));
}

TEST_F(PluginPanel, WithoutThePythonRuntimeNothingIsFetchedOrInstalled) {
  places_.cdn.origin = "https://127.0.0.1:9";  // never asked
  // Without the lock file the needed wheels cannot be worked out, so the install stops before any
  // download. Had the address been contacted, the message would be about the connection instead.
  EXPECT_EQ(plugin_install_in(places_, "org.example.py").message(),
            "Python's runtime is not downloaded yet: open Set up to get it");
  EXPECT_THAT(plugin_folder(), ::testing::IsEmpty());
}

TEST_F(PluginPanel, FetchesTheWheelsIntoTheInstallOrInstallsNothing) {
  serve_wheels(1000, 2000);
  if (!server_) return;
  const std::string alpha = "alpha-1.0-py3-none-any.whl";
  const std::string beta = "beta-2.0-py3-none-any.whl";
  const std::string full = "/pyodide/v0.27.2/full/";
  struct Case {
    const char* name;
    std::string target;  // scripted
    quorvane_fakes::Act act;
    std::string error;
  };
  // Dependencies are fetched first. The 404 on beta therefore ends the install at its first file,
  // while the altered alpha arrives when beta has already been fetched, which shows that a good
  // wheel is dropped along with a bad one.
  const Case failures[] = {
      {"missing", full + beta, {quorvane_fakes::Act::Kind::Status, 404}, server_->base() + full + beta + ": 404 Not Found"},
      {"bad checksum after a good wheel", full + alpha, {quorvane_fakes::Act::Kind::WrongBytes},
       alpha + ": its checksum is not the one Pyodide's lock file gives; nothing was installed"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // A scripted act serves one request: the second case gets beta intact, and the install after
    // the loop gets both files.
    server_->script(c.target, {c.act});
    EXPECT_EQ(plugin_install_in(places_, "org.example.py").message(), c.error);
    EXPECT_THAT(plugin_folder(), ::testing::IsEmpty());  // no plug-in, no staging, no fetched files
  }
  // A copy, so that `places_` keeps its HTTPS origin for the install that follows.
  auto plain = places_;
  plain.cdn.origin = "http://127.0.0.1:9";
  // The refusal names beta's address because beta is the first file wanted.
  EXPECT_EQ(plugin_install_in(plain, "org.example.py").message(), "only https: http://127.0.0.1:9" + full + beta);

  ASSERT_TRUE(plugin_install_in(places_, "org.example.py").ok());
  const fs::path wheels = plugins() / "org.example.py/wheels";
  // order.json puts a dependency ahead of what needs it: beta, then alpha.
  EXPECT_EQ(read(wheels / "order.json"), R"([")" + beta + R"(",")" + alpha + R"("])");
  EXPECT_EQ(read(wheels / alpha), std::string(1000, 'a'));
  EXPECT_THAT(plugin_folder(), ::testing::ElementsAre("org.example.py"));
}

TEST_F(PluginPanel, AWheelOfTwoHundredMebibytesPassesAndOneByteMoreDoesNot) {
  // 209715200 is 200 * 1024 * 1024. Together with beta's single byte the download is one byte over
  // that and still passes, so the limit holds for a wheel and not for the sum.
  serve_wheels(209715200, 1);
  if (!server_) return;
  ASSERT_TRUE(plugin_install_in(places_, "org.example.py").ok());
  // Removed so that the folder list at the end shows only what the refused installs leave.
  ASSERT_TRUE(plugin_uninstall_in(places_, "org.example.py").ok());

  serve_wheels(209715201, 1);
  // Taken after the second serve_wheels, which replaced the server and so may have changed the
  // port.
  const std::string address = server_->base() + "/pyodide/v0.27.2/full/alpha-1.0-py3-none-any.whl";
  // Refused on its stated length, and again when no length is stated.
  EXPECT_EQ(plugin_install_in(places_, "org.example.py").message(), address + ": more than 209715200 bytes");
  server_->script("/pyodide/v0.27.2/full/alpha-1.0-py3-none-any.whl", {{quorvane_fakes::Act::Kind::Endless}});
  EXPECT_EQ(plugin_install_in(places_, "org.example.py").message(), address + ": more than 209715200 bytes");
  EXPECT_THAT(plugin_folder(), ::testing::ElementsAre("state.json"));  // left by the removal
}

// Adds what the folder command needs: `add` runs it while the test plays the user, and `own` lays
// out a plug-in outside the data folder under a chosen licence. Dialogs are answered in the order
// the command opens them: the folder picker, then for some licences a question.
class AddFolder : public PluginPanel {
 protected:
  // Runs the command to its answer; `user` plays the dialogs meanwhile.
  Answer add(const std::function<void(testing::ScriptedDialogs&)>& user) {
    testing::ScriptedDialogs dialogs;
    std::promise<Answer> answered;
    // The command has to return before its dialogs are answered, because `user` runs next on this
    // same thread. Its work goes to a thread of its own, and the answer comes back through the
    // callback.
    plugin_add_folder(
        dialogs, "main", "Quorvane", places_, [](std::function<void()> work) { std::thread(work).detach(); },
        [&](Answer a) { answered.set_value(std::move(a)); });
    user(dialogs);
    // The promise keeps an answer that was already given, so asking for the future this late loses
    // nothing.
    auto future = answered.get_future();
    // A command that never answers becomes a failed Answer after ten seconds instead of a hung
    // test.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return quorvane_base::fail("no answer");
    return future.get();
  }
  fs::path own(const std::string& licence) {
    // Each call overwrites the same manifest, so one licence is in place at a time.
    write_file(root_ / "own/quorvane-plugin.json", manifest("org.example.own", licence));
    return root_ / "own";
  }
};

TEST_F(AddFolder, ShowsTheNoticeTheLicenceCallsFor) {
  struct Case {
    const char* licence;
    std::string notice;  // empty: no question
  };
  const Case cases[] = {
      {"MIT", ""},
      {"GPL-3.0-only",
       "Plug-in org.example.own is licensed GPL-3.0-only, a copyleft licence. The app runs it as a separate process "
       "and never links it; you may use it, and its licence applies to it. Install it?"},
      {"CC-BY-NC-4.0",
       "Plug-in org.example.own is licensed CC-BY-NC-4.0, which is not free for commercial use. Install it for your "
       "own use?"},
      {"Odd-1", "Plug-in org.example.own is licensed \"Odd-1\", a licence the app does not know. Its terms are its "
                "author's. Install it?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.licence);
    const fs::path folder = own(c.licence);
    auto added = add([&](testing::ScriptedDialogs& d) {
      const auto picker = d.showing();
      EXPECT_EQ(picker.name, "Choose a plugin's folder (it holds quorvane-plugin.json)");
      d.close_file(std::optional<fs::path>(folder));
      // A permissive licence asks nothing, so after the picker there is no second dialog to
      // answer.
      if (c.notice.empty()) return;
      const auto box = d.showing();
      EXPECT_EQ(box.box.message, c.notice);
      EXPECT_EQ(box.box.title, "Quorvane");
      EXPECT_EQ(box.box.buttons, (std::vector<std::string>{"Install", "Cancel"}));
      d.close_message(true);
    });
    ASSERT_TRUE(added.ok()) << added.message();
    EXPECT_EQ(json::parse(*added)["id"], "org.example.own");
    EXPECT_TRUE(fs::exists(plugins() / "org.example.own/quorvane-plugin.json"));
    // All the cases use the same id, so the plug-in is removed to let the next one start without
    // it.
    ASSERT_TRUE(plugin_uninstall_in(places_, "org.example.own").ok());
  }
}

TEST_F(AddFolder, DecliningOrCancellingInstallsNothing) {
  const fs::path folder = own("GPL-3.0-only");
  auto declined = add([&](testing::ScriptedDialogs& d) {
    d.showing();
    d.close_file(std::optional<fs::path>(folder));
    d.showing();
    d.close_message(false);
  });
  // Backing out is an ordinary outcome: the command succeeds with JSON null, both here and for the
  // cancelled picker below.
  EXPECT_EQ(*declined, "null");
  auto cancelled = add([&](testing::ScriptedDialogs& d) {
    d.showing();
    // An empty optional is a picker closed without a choice.
    d.close_file(std::optional<fs::path>());
  });
  EXPECT_EQ(*cancelled, "null");
  // Looked at before the third run, which does install.
  EXPECT_THAT(plugin_folder(), ::testing::IsEmpty());
  auto permissive = own("MIT");
  auto answer = add([&](testing::ScriptedDialogs& d) {
    d.showing();
    d.close_file(std::optional<fs::path>(permissive));
  });
  EXPECT_EQ(*answer, R"({"class":"permissive","id":"org.example.own","name":"Plug-in org.example.own"})");
}

}  // namespace
}  // namespace quorvane_lib::plugins
