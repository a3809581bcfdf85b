#pragma once
// The program's command path without a window, for tests: the real command
// table and dispatcher over a started runtime, with the desktop's dialogs and
// opener supplied by the test where it needs them.

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/channels.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/resource_table.hpp"
#include "base/runtime.hpp"

namespace quorvane_lib::testing {

// One call's answer: its JSON text, or the failure's message.
struct Outcome {
  bool ok = false;
  std::string text;
  bool operator==(const Outcome&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "ok " : "failed ") << o.text;
}

class CommandHarness {
 public:
  explicit CommandHarness(Dialogs* dialogs = nullptr, const quorvane_shell::Opener* opener = nullptr)
      : app_{states_, pages_, resources_, runtime_, AppInfo{"Quorvane", "0.1.0", "org.quorvane.desktop"},
             [](int) {}, [] {}, dialogs, opener} {
    (void)runtime_.start(2, 4);
  }
  ~CommandHarness() { (void)runtime_.stop(); }

  // Starts a call as page `page` of `window` makes it; its answer comes later.
  std::future<Outcome> start(const std::string& name, const std::string& payload,
                             const std::string& window = "main", std::uint64_t page = 1) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answered = promise->get_future();
    Reply reply(name, [promise](Answer answer) {
      promise->set_value(answer.ok() ? Outcome{true, *answer} : Outcome{false, answer.message()});
    });
    if (!dispatcher_.dispatch(name, IncomingPayload{payload, false}, window, page, reply)) {
      return std::async(std::launch::deferred, [name] { return Outcome{false, "not dispatched: " + name}; });
    }
    return answered;
  }

  // Calls and waits: "ok: {json}", "error: {text}", or "no answer".
  std::string call(const std::string& name, const nlohmann::json& args,
                   std::chrono::seconds within = std::chrono::seconds(30)) {
    auto answered = start(name, args.dump());
    if (answered.wait_for(within) != std::future_status::ready) return "no answer";
    auto outcome = answered.get();
    return (outcome.ok ? "ok: " : "error: ") + outcome.text;
  }

  States& states() { return states_; }
  // For hooks the shell calls outside any command (a window destroyed).
  App& app() { return app_; }
  // The windows' pages: a test starts one where a command must find it.
  PageLink& pages() { return pages_; }

 private:
  PageLink pages_{[](std::function<void()> work) { work(); }, [](const std::string&, std::string) {}};
  ResourceTable resources_;
  quorvane_base::Runtime runtime_;
  States states_{false};
  App app_;
  Dispatcher dispatcher_{command_table(),
                         Executors{[](std::function<void()> job) { job(); },
                                   [this](std::function<void()> job) { runtime_.post(std::move(job)); },
                                   [this](std::function<void()> job) { runtime_.post_blocking(std::move(job)); }},
                         &app_};
};

}  // namespace quorvane_lib::testing
