// The page's AI commands through the program's dispatcher, each beside a
// reference measured in the same run:
//  - ai_key_needed once its account is cached, beside updates_enabled (a
//    flag read) through the same dispatcher, delivery thread and runtime:
//    a key check should cost a map lookup (goal <= 1.1);
//  - ai_list_models against the loopback provider double, beside a GET of the
//    same address straight through base/http_client (goal <= 1.2).
// Single calls of the two sides alternate; the figures are the medians over
// rounds of the median call.
// Usage: ai_commands [calls=2000] [rounds=7]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/arguments.hpp"
#include "app/channels.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/resource_table.hpp"
#include "app/secrets.hpp"
#include "base/allocator.hpp"
#include "base/http_client.hpp"
#include "base/runtime.hpp"
#include "provider.hpp"

using namespace quorvane_lib;
using nlohmann::json;

namespace {

// The program's own wiring of the dispatcher: synchronous commands on the
// delivery thread, the others on the runtime and its blocking pool.
struct Program {
  PageLink pages{[](std::function<void()> work) { work(); }, [](const std::string&, std::string) {}};
  ResourceTable resources;
  quorvane_base::Runtime runtime;
  DeliveryThread delivery;
  States states{false};
  App app{states, pages, resources, runtime, AppInfo{"Quorvane", "0.1.0", "org.quorvane.desktop"},
          [](int) {}, [] {}, nullptr, nullptr};
  Dispatcher dispatcher{command_table(),
                        Executors{[this](std::function<void()> job) { delivery.post(std::move(job)); },
                                  [this](std::function<void()> job) { runtime.post(std::move(job)); },
                                  [this](std::function<void()> job) { runtime.post_blocking(std::move(job)); }},
                        &app};

  Program() { (void)runtime.start(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8)); }
  ~Program() { (void)runtime.stop(); }

  std::string call(const std::string& name, const std::string& payload) {
    std::promise<std::string> answered;
    auto answer = answered.get_future();
    Reply reply(name, [&answered](Answer a) { answered.set_value(a.ok() ? *a : "error: " + a.message()); });
    dispatcher.dispatch(name, IncomingPayload{payload, false}, "main", 1, reply);
    return answer.get();
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times single calls of the two sides one after the other, so that both meet
// the same moments of a busy machine; answers the median of each side.
std::pair<double, double> alternating(int calls, const std::function<void()>& ours,
                                      const std::function<void()>& reference) {
  std::vector<double> a, b;
  for (int i = 0; i < calls; ++i) {
    a.push_back(seconds(ours));
    b.push_back(seconds(reference));
  }
  return {median(a), median(b)};
}

}  // namespace

int main(int argc, char** argv) {
  quorvane_base::tune_allocator();
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  secrets::MemoryKeyStore keyring;
  keyring.plant(std::string(secrets::kService), "host:gpu.lan", "sk-bench");
  secrets::use_keyring(&keyring);
  Program program;

  // ---- the key check
  const std::string flag_payload = "{}";
  const std::string key_payload =
      json{{"upstream", {{"provider", "openai"}, {"endpoint", "http://gpu.lan:8000/v1"}, {"model", "m"}}}}.dump();
  if (program.call("ai_key_needed", key_payload) != "false") return fmt::print(stderr, "the key was not found\n"), 1;
  std::vector<double> key_medians, flag_medians;
  for (int round = 0; round < rounds; ++round) {
    auto [key, flag] = alternating(
        calls, [&] { (void)program.call("ai_key_needed", key_payload); },
        [&] { (void)program.call("updates_enabled", flag_payload); });
    key_medians.push_back(key);
    flag_medians.push_back(flag);
  }
  const double key = median(key_medians), flag = median(flag_medians);
  fmt::print("ai_key_needed (cached)   {:8.1f} us/call   updates_enabled {:8.1f} us/call   ratio {:.2f} (goal <= 1.1)\n",
             key * 1e6, flag * 1e6, key / flag);
  // For reading the figure: the cheapest asynchronous command (no port to
  // cancel), which pays the same hop to the runtime as the key check.
  auto [hop, flag_again] = alternating(
      calls, [&] { (void)program.call("oauth_cancel", R"({"port":1})"); },
      [&] { (void)program.call("updates_enabled", flag_payload); });
  fmt::print("  oauth_cancel (nothing) {:8.1f} us/call   updates_enabled {:8.1f} us/call\n", hop * 1e6,
             flag_again * 1e6);
  fmt::print("  keyring reads: {} (the first lookup only)\n", keyring.finds);
  // Also for reading it: the key check's own work (its arguments decoded and
  // read, then its body) on the calling thread, with no hand-over at all.
  if (const CommandSpec* spec = program.dispatcher.find("ai_key_needed")) {
    const int local_calls = calls * 10;
    const double own = seconds([&] {
      for (int i = 0; i < local_calls; ++i) {
        auto payload = IncomingPayload{key_payload, false}.decode(spec->name);
        Call call;
        call.app = &program.app;
        auto read = read_argument(spec->name, "upstream", ArgKind::upstream, *payload);
        call.args.set("upstream", std::get<ArgValue>(std::move(read)));
        spec->body(call, Reply(spec->name, [](Answer) {}));
      }
    });
    fmt::print("  the check's own work   {:8.2f} us/call on the calling thread\n", own / local_calls * 1e6);
  }

  // ---- the model list
  quorvane_fakes::ProviderDouble provider;
  const std::string body = R"({"object":"list","data":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]})";
  provider.play([&](const quorvane_fakes::ProviderRequest&) {
    quorvane_fakes::ProviderAct act;
    act.body = body;
    return std::optional<quorvane_fakes::ProviderAct>(act);
  });
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/v1", provider.port());
  const std::string list_payload = json{{"provider", "openai"}, {"endpoint", endpoint}}.dump();
  auto client = quorvane_base::http::Client::create({});
  if (!client.ok()) return fmt::print(stderr, "{}\n", client.message()), 1;
  const std::string url = endpoint + "/models";
  const int list_calls = std::max(1, calls / 10);
  std::vector<double> list_medians, direct_medians;
  for (int round = 0; round < rounds; ++round) {
    auto [listed, direct] = alternating(
        list_calls, [&] { (void)program.call("ai_list_models", list_payload); }, [&] { (void)client->get(url); });
    list_medians.push_back(listed);
    direct_medians.push_back(direct);
  }
  const double listed = median(list_medians), direct = median(direct_medians);
  fmt::print("ai_list_models           {:8.1f} us/call   direct GET      {:8.1f} us/call   ratio {:.2f} (goal <= 1.2)\n",
             listed * 1e6, direct * 1e6, listed / direct);
  // For reading it: the same direct GET handed to the blocking pool and
  // awaited, the two hand-overs every list pays however little it does.
  auto [handed, direct_again] = alternating(
      list_calls,
      [&] {
        std::promise<void> done;
        auto finished = done.get_future();
        program.runtime.post_blocking([&] {
          (void)client->get(url);
          done.set_value();
        });
        finished.get();
      },
      [&] { (void)client->get(url); });
  fmt::print("  GET on the pool        {:8.1f} us/call   direct GET      {:8.1f} us/call\n", handed * 1e6,
             direct_again * 1e6);
  // And the other part of the difference: the same list through a dispatcher
  // that runs every body where it is called, so the list's own work (its
  // arguments, the address, the key, the request, the answer) shows without
  // any hand-over.
  Dispatcher in_place{command_table(),
                      Executors{[](std::function<void()> job) { job(); }, [](std::function<void()> job) { job(); },
                                [](std::function<void()> job) { job(); }},
                      &program.app};
  auto [own, direct_third] = alternating(
      list_calls,
      [&] {
        Reply reply("ai_list_models", [](Answer) {});
        in_place.dispatch("ai_list_models", IncomingPayload{list_payload, false}, "main", 1, reply);
      },
      [&] { (void)client->get(url); });
  fmt::print("  list, no hand-over     {:8.1f} us/call   direct GET      {:8.1f} us/call\n", own * 1e6,
             direct_third * 1e6);
  secrets::use_keyring(nullptr);
  return 0;
}
