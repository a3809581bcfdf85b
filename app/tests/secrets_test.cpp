// API keys: the key cache over a keyring in memory, then the real Secret
// Service (gnome-keyring in a private D-Bus session) read and planted with
// secret-tool, and the keyring's failures in processes of their own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/secrets.hpp"
#include "keyring_session.hpp"

namespace secrets = quorvane_lib::secrets;
using quorvane_lib::testing::KeyringSession;

namespace {

constexpr const char* kCurrent = "org.quorvane.desktop.ai-key";
constexpr const char* kFormer = "org.telbrisk.desktop.ai-key";

}  // namespace

TEST(KeyCache, each_account_reaches_the_keyring_once_and_only_answers_that_worked_stay) {
  secrets::MemoryKeyStore store;
  secrets::KeyCache cache;
  store.plant(kCurrent, "openai", "sk-1");

  // A key and an absence are both read once.
  EXPECT_EQ(secrets::saved(store, cache, "openai"), "sk-1");
  EXPECT_EQ(secrets::saved(store, cache, "openai"), "sk-1");
  EXPECT_EQ(secrets::saved(store, cache, "anthropic"), std::nullopt);
  EXPECT_EQ(secrets::saved(store, cache, "anthropic"), std::nullopt);
  EXPECT_EQ(store.finds, 3);  // openai once; anthropic under both services once

  // A write wins over what was read, also over a later change in the keyring.
  ASSERT_TRUE(secrets::put(store, cache, "anthropic", "sk-ant").ok());
  store.plant(kCurrent, "anthropic", "changed elsewhere");
  EXPECT_EQ(secrets::saved(store, cache, "anthropic"), "sk-ant");

  // A failed delete leaves the key in use, as the next start will find it.
  store.fail_remove = "Platform secure storage failure: refused";
  auto removed = secrets::put(store, cache, "openai", "");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.message(), "Platform secure storage failure: refused");
  EXPECT_EQ(secrets::saved(store, cache, "openai"), "sk-1");
  // A new key the keyring would not take serves until the program quits,
  // for every account, and the failure is still answered.
  store.fail_store = "Couldn't access platform secure storage: no bus";
  for (const char* account : {"local", "openrouter", "host:example.org"}) {
    auto kept = secrets::put(store, cache, account, "sk-session");
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.message(), "Couldn't access platform secure storage: no bus");
    EXPECT_EQ(secrets::saved(store, cache, account), "sk-session") << account;
    EXPECT_EQ(store.item(kCurrent, account), std::nullopt) << account;
  }

  // A failed read is not remembered: the next lookup tries again.
  secrets::MemoryKeyStore flaky;
  secrets::KeyCache fresh;
  flaky.plant(kCurrent, "openai", "sk-2");
  flaky.fail_find = "Couldn't access platform secure storage: locked";
  EXPECT_EQ(secrets::saved(flaky, fresh, "openai"), std::nullopt);
  flaky.fail_find.reset();
  EXPECT_EQ(secrets::saved(flaky, fresh, "openai"), "sk-2");
}

// A keyring whose read lets a write land while it waits, as the page's
// connection test can store a key while a lookup waits on the Secret Service.
class WriteDuringRead : public secrets::MemoryKeyStore {
 public:
  std::function<void()> during_read;
  quorvane_base::Result<std::optional<std::string>> find(std::string_view service,
                                                         std::string_view account) override {
    auto found = MemoryKeyStore::find(service, account);
    if (auto write = std::exchange(during_read, nullptr)) write();
    return found;
  }
};

TEST(KeyCache, a_key_written_while_a_read_waits_outlives_what_the_read_found) {
  for (const std::optional<std::string> before :
       {std::optional<std::string>("sk-old"), std::optional<std::string>()}) {
    WriteDuringRead store;
    secrets::KeyCache cache;
    if (before) store.plant(kCurrent, "openai", *before);
    store.during_read = [&] { ASSERT_TRUE(secrets::put(store, cache, "openai", "sk-new").ok()); };
    EXPECT_EQ(secrets::saved(store, cache, "openai"), "sk-new") << before.value_or("no key");
    EXPECT_EQ(secrets::saved(store, cache, "openai"), "sk-new") << before.value_or("no key");
  }
}

TEST(KeyCache, empty_and_unreadable_secrets) {
  secrets::MemoryKeyStore store;
  secrets::KeyCache cache;
  store.plant(kCurrent, "openai", "");
  store.plant(kCurrent, "local", "\xff\xfe");
  EXPECT_EQ(secrets::saved(store, cache, "openai"), std::nullopt);
  auto unreadable = secrets::keychain_read(store, kCurrent, "local");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.message(), "Data is not UTF-8 encoded");
  EXPECT_EQ(secrets::saved(store, cache, "local"), std::nullopt);
  EXPECT_FALSE(cache.lookup("local").has_value());
  // An empty account never reaches an item.
  EXPECT_FALSE(secrets::keychain_read(store, kCurrent, "").ok());
  EXPECT_EQ(secrets::saved(store, cache, ""), std::nullopt);
}

TEST(KeyCache, a_key_left_by_the_former_product_moves_once_its_copy_is_stored) {
  secrets::MemoryKeyStore store;
  store.plant(kFormer, "openai", "sk-old");
  auto moved = secrets::keychain_get(store, "openai");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, "sk-old");
  EXPECT_EQ(store.item(kCurrent, "openai"), "sk-old");
  EXPECT_EQ(store.item(kFormer, "openai"), std::nullopt);

  // The copy fails: the former item stays for the next start, the key serves.
  secrets::MemoryKeyStore stuck;
  stuck.plant(kFormer, "anthropic", "sk-ant-old");
  stuck.fail_store = "Platform secure storage failure: read-only";
  auto kept = secrets::keychain_get(stuck, "anthropic");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "sk-ant-old");
  EXPECT_EQ(stuck.item(kFormer, "anthropic"), "sk-ant-old");
}

// ---- the Secret Service

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = KeyringSession::shared();
    if (session_ == nullptr) GTEST_SKIP() << "no dbus-run-session or gnome-keyring here";
    store_ = secrets::secret_service();
  }
  std::optional<std::string> lookup(const std::string& service, const std::string& account) {
    return session_->run("secret-tool lookup service '" + service + "' account '" + account + "'");
  }
  bool plant(const std::string& service, const std::string& account, const std::string& secret) {
    return session_->run("secret-tool store --label=planted service '" + service + "' account '" + account + "'",
                         secret)
        .has_value();
  }
  KeyringSession* session_ = nullptr;
  std::unique_ptr<secrets::KeyStore> store_;
};

TEST_F(Keyring, keys_written_are_what_secret_tool_reads_and_an_empty_value_deletes) {
  secrets::KeyCache cache;
  ASSERT_TRUE(secrets::put(*store_, cache, "host:gpu.lan", "sk-first").ok());
  ASSERT_TRUE(secrets::put(*store_, cache, "host:gpu.lan", "sk-second").ok());  // replaced, not added
  EXPECT_EQ(lookup(kCurrent, "host:gpu.lan"), "sk-second");
  secrets::KeyCache fresh;  // as after a restart
  EXPECT_EQ(secrets::saved(*store_, fresh, "host:gpu.lan"), "sk-second");

  ASSERT_TRUE(secrets::put(*store_, cache, "host:gpu.lan", "").ok());
  EXPECT_EQ(lookup(kCurrent, "host:gpu.lan"), std::nullopt);
  EXPECT_EQ(secrets::saved(*store_, cache, "host:gpu.lan"), std::nullopt);
  // Deleting what is not there succeeds.
  EXPECT_TRUE(secrets::keychain_set(*store_, "host:gpu.lan", std::nullopt).ok());
}

TEST_F(Keyring, items_planted_by_other_programs) {
  ASSERT_TRUE(plant(kFormer, "host:moved.lan", "sk-from-before"));
  secrets::KeyCache cache;
  EXPECT_EQ(secrets::saved(*store_, cache, "host:moved.lan"), "sk-from-before");
  EXPECT_EQ(lookup(kCurrent, "host:moved.lan"), "sk-from-before");
  EXPECT_EQ(lookup(kFormer, "host:moved.lan"), std::nullopt);

  ASSERT_TRUE(plant(kCurrent, "host:empty.lan", ""));
  EXPECT_EQ(secrets::saved(*store_, cache, "host:empty.lan"), std::nullopt);

  ASSERT_TRUE(plant(kCurrent, "host:binary.lan", "\xff\xfe"));
  auto unreadable = secrets::keychain_read(*store_, kCurrent, "host:binary.lan");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.message(), "Data is not UTF-8 encoded");

  auto refused = secrets::keychain_read(*store_, kCurrent, "");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.message().starts_with("Platform secure storage failure: ")) << refused.message();
}

// Each failure needs a process whose first D-Bus connection goes where the
// case says, so each runs as a death test: its own process that prints what
// the keyring answered and exits.
namespace {

std::string try_keyring() {
  auto store = secrets::secret_service();
  auto read = secrets::keychain_read(*store, kCurrent, "openai");
  auto written = secrets::keychain_set(*store, "openai", std::string("sk"));
  return "read=[" + (read.ok() ? std::string("ok") : read.message()) + "] write=[" +
         (written.ok() ? std::string("ok") : written.message()) + "]";
}

// The child ends at once after telling: what GLib keeps for the life of the
// process (the bus connection, libsecret's service) is not freed by then,
// and the leak check at a normal exit would count it against the test.
[[noreturn]] void report(const std::string& outcome) {
  std::fprintf(stderr, "%s\n", outcome.c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

[[noreturn]] void without_a_bus() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-bus", 1);
  report(try_keyring());
}

// A bus that starts no services on demand, so nothing answers for the keyring.
[[noreturn]] void on_a_bus_without_a_keyring() {
  char pattern[] = "/tmp/quorvane-bus-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  std::ofstream(folder + "/bus.conf")
      << "<busconfig><type>session</type><listen>unix:dir=" << folder
      << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  quorvane_base::ProcessSpec spec;
  spec.program = *quorvane_base::find_executable("dbus-daemon");
  spec.args = {"--config-file=" + folder + "/bus.conf", "--nofork", "--print-address=1"};
  spec.stderr_mode = quorvane_base::StreamMode::null;
  auto daemon = quorvane_base::Child::spawn(spec);
  if (!daemon.ok()) std::exit(3);
  std::string address;
  char c = 0;
  while (::read(daemon->stdout_fd(), &c, 1) == 1 && c != '\n') address.push_back(c);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  const std::string outcome = try_keyring();
  daemon->kill();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  report(outcome);
}

// A keyring of its own, locked after a key was stored, with no display for
// the unlock prompt.
[[noreturn]] void on_a_locked_keyring() {
  char pattern[] = "/tmp/quorvane-keyring-XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  auto opened = KeyringSession::open_session(home);
  if (!opened) std::exit(3);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", opened->second.c_str(), 1);
  ::unsetenv("DISPLAY");
  auto store = secrets::secret_service();
  (void)store->store(kCurrent, "openai", "sk-locked-away");
  quorvane_base::ProcessSpec lock;
  lock.program = "/bin/sh";
  lock.args = {"-c",
               "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
               "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\""};
  lock.environment = KeyringSession::scratch_environment(home);
  lock.environment["DBUS_SESSION_BUS_ADDRESS"] = opened->second;
  if (!quorvane_base::run(lock, "", std::chrono::seconds(30)).ok()) std::exit(4);
  const std::string outcome = try_keyring();
  KeyringSession::close_session(opened->first);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  report(outcome);
}

const char* const kUnreachable =
    "read=\\[Couldn't access platform secure storage: .+\\] write=\\[Couldn't access platform secure storage: .+\\]";

}  // namespace

TEST(KeyringFailures, no_session_bus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(without_a_bus(), ::testing::ExitedWithCode(0), kUnreachable);
}

TEST(KeyringFailures, a_bus_without_a_secret_service) {
  if (!quorvane_base::find_executable("dbus-daemon").ok()) GTEST_SKIP() << "no dbus-daemon";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(on_a_bus_without_a_keyring(), ::testing::ExitedWithCode(0), kUnreachable);
}

TEST(KeyringFailures, a_locked_keyring_whose_prompt_cannot_show) {
  if (!quorvane_base::find_executable("dbus-run-session").ok()) GTEST_SKIP() << "no dbus-run-session";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(on_a_locked_keyring(), ::testing::ExitedWithCode(0), kUnreachable);
}
