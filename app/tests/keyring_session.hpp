#pragma once
// A private desktop keyring for tests: its own D-Bus session (dbus-run-session)
// with gnome-keyring's Secret Service, unlocked with a test password, in a
// scratch home, so no test ever reaches the user's own keyring. The process
// is pointed at it before its first D-Bus call; it ends with the process.

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/child_process.hpp"

namespace quorvane_lib::testing {

class KeyringSession {
 public:
  // The session of this process, started on first use; nullptr when
  // dbus-run-session or gnome-keyring is missing.
  static KeyringSession* shared() {
    static KeyringSession* session = start();
    return session;
  }

  // Runs `command` (sh -c) inside the session, with `input` on its standard
  // input; its standard output, or nothing when it failed.
  std::optional<std::string> run(const std::string& command, const std::string& input = "") const {
    quorvane_base::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", command};
    spec.environment = environment();
    spec.environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
    spec.stdin_mode = quorvane_base::StreamMode::pipe;
    auto ran = quorvane_base::run(spec, input, std::chrono::seconds(30));
    if (!ran.ok() || !ran->status.success()) return std::nullopt;
    return ran->stdout_bytes;
  }

  const std::string& address() const { return address_; }

  // The scratch home's variables, without any session.
  static quorvane_base::Environment scratch_environment(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
  }

  // Ends a session as dbus-run-session expects: its command's input closes,
  // and it then stops its bus, which takes the keyring daemon with it. (A
  // signal would end dbus-run-session alone and leave both running.)
  static void close_session(quorvane_base::Child& child) {
    child.close_stdin();
    if (!child.wait_for(std::chrono::seconds(10)).ok()) child.kill();
  }

  // Makes a private session in a new scratch home: the child that holds it
  // and the session's address, after the keyring is unlocked.
  static std::optional<std::pair<quorvane_base::Child, std::string>> open_session(const std::filesystem::path& home) {
    auto program = quorvane_base::find_executable("dbus-run-session");
    if (!program.ok() || !quorvane_base::find_executable("gnome-keyring-daemon").ok()) return std::nullopt;
    quorvane_base::ProcessSpec spec;
    spec.program = *program;
    // The session lives while our end of its standard input stays open.
    spec.args = {"--", "/bin/sh", "-c",
                 "printf 'quorvane-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                 "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"};
    spec.environment = scratch_environment(home);
    spec.stdin_mode = quorvane_base::StreamMode::pipe;
    spec.stderr_mode = quorvane_base::StreamMode::null;
    auto child = quorvane_base::Child::spawn(spec);
    if (!child.ok()) return std::nullopt;
    std::string line;
    char c = 0;
    while (::read(child->stdout_fd(), &c, 1) == 1 && c != '\n') line.push_back(c);
    if (line.empty()) return std::nullopt;
    return std::make_pair(std::move(*child), line);
  }

 private:
  static KeyringSession* start() {
    char pattern[] = "/tmp/quorvane-keyring-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return nullptr;
    auto session = std::make_unique<KeyringSession>();
    session->home_ = pattern;
    auto opened = open_session(session->home_);
    if (!opened) return nullptr;
    session->child_.emplace(std::move(opened->first));
    session->address_ = opened->second;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session->address_.c_str(), 1);
    // The program's own connection must not end the test process when the
    // session goes away with it at exit.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
    }
    // Lives as long as the process; at its end the session stops and its
    // scratch home goes.
    static KeyringSession* kept = session.release();
    std::atexit([] {
      close_session(*kept->child_);
      std::error_code ignored;
      std::filesystem::remove_all(kept->home_, ignored);
    });
    return kept;
  }

  quorvane_base::Environment environment() const { return scratch_environment(home_); }

  std::filesystem::path home_;
  std::string address_;
  std::optional<quorvane_base::Child> child_;
};

}  // namespace quorvane_lib::testing
