// Starts the engine named by its argument, prints the engine's pid once the
// engine answered "initialize", and then waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>

#include "agent/acp.hpp"
#include "agent/recording_events.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto events = std::make_shared<quorvane_agent::RecordingEvents>();
  auto client = quorvane_agent::acp::Client::spawn(events, argv[1], {{"PATH", "/usr/bin:/bin"}}, "/");
  if (!client) return 3;
  std::promise<quorvane_base::Result<nlohmann::json>> reply;
  auto answered = reply.get_future();
  (*client)->request("initialize", {{"protocolVersion", 1}},
                     [&](quorvane_base::Result<nlohmann::json> result) { reply.set_value(std::move(result)); });
  const auto result = answered.get();
  if (!result) return 4;
  std::printf("%d\n", (*result)["fake"]["pid"].get<int>());
  std::fflush(stdout);
  for (;;) ::pause();
}
