// Commands that only test builds carry: the end-to-end tests drive channels,
// events and slow calls through the real page with them. Other builds have
// none of these names.

#include "app/test_commands.hpp"

#ifdef QUORVANE_TEST_COMMANDS

#include <chrono>
#include <string>
#include <thread>

#include "app/app_handle.hpp"
#include "app/channels.hpp"

namespace quorvane_lib {

namespace {

// Sends `count` numbered messages on `onEvent`; every `bigEvery`-th one is
// large enough to be fetched by the page rather than sent inline.
Answer test_stream(Call& call) {
  ChannelSender sender = call.channel("onEvent");
  const auto count = call.args.whole("count");
  const auto big_every = call.args.optional_whole("bigEvery").value_or(0);
  std::uint64_t sent = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    nlohmann::json message = {{"i", i}};
    if (big_every != 0 && i % big_every == 0) message["big"] = std::string(100 * 1024, 'x');
    if (!sender.send(message)) break;
    ++sent;
  }
  return answer(nlohmann::json{{"sent", sent}});
}

Answer test_emit(Call& call) {
  return answer(call.app->pages.emit_to(call.window, call.args.text("event"), call.args.value("payload")));
}

Answer test_sleep(Call& call) {
  std::this_thread::sleep_for(std::chrono::milliseconds(call.args.whole("ms")));
  return answer(nlohmann::json(call.args.whole("ms")));
}

// A view page without a policy of its own, so that nothing but the gate
// stands between its script and the command scheme. The parent page may
// hand it the page mark, as if the mark had leaked.
constexpr std::string_view kCallerPage = R"(<!doctype html><html><body><script>
window.addEventListener("message", async (event) => {
  const headers = event.data && event.data.mark ? { "Quorvane-Page": event.data.mark } : {};
  let result;
  try {
    const response = await fetch("ipc://localhost/" + event.data.command, { method: "POST", body: "{}", headers });
    result = { status: response.status, text: await response.text() };
  } catch (error) {
    result = { failed: String(error) };
  }
  parent.postMessage(result, "*");
});
parent.postMessage({ ready: true, marked: "__QUORVANE_SHELL__" in window }, "*");
</script></body></html>)";

}  // namespace

std::optional<quorvane_shell::Response> test_view(std::string_view path) {
  if (path != "/test-caller") return std::nullopt;
  return quorvane_shell::Response{200, "text/html; charset=utf-8", {}, std::string(kCallerPage)};
}

bool test_build() { return true; }

std::vector<CommandSpec> test_commands() {
  using K = ArgKind;
  return {
      {"test_stream",
       {{"onEvent", K::channel}, {"count", K::whole}, {"bigEvery", K::optional_whole}},
       Runs::pool,
       plain(test_stream)},
      {"test_emit", {{"window", K::text, Inject::window}, {"event", K::text}, {"payload", K::value}}, Runs::async,
       plain(test_emit)},
      {"test_sleep", {{"ms", K::whole}}, Runs::sync, plain(test_sleep)},
      {"test_wait", {{"ms", K::whole}}, Runs::pool, plain(test_sleep)},
  };
}

}  // namespace quorvane_lib

#else

namespace quorvane_lib {
bool test_build() { return false; }
std::vector<CommandSpec> test_commands() { return {}; }
std::optional<quorvane_shell::Response> test_view(std::string_view) { return std::nullopt; }
}  // namespace quorvane_lib

#endif
