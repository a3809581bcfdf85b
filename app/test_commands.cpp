// Commands that only test builds carry: the end-to-end tests drive channels,
// events and slow calls through the real page with them. Other builds have
// none of these names.

#include "app/command_table.hpp"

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

}  // namespace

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
std::vector<CommandSpec> test_commands() { return {}; }
}  // namespace quorvane_lib

#endif
