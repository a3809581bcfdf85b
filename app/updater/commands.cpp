/*
 * Turns the page's updater calls into work on quorvane_updater and wraps the outcome as an answer.
 * check puts the found update in the app's resource table and hands the page its number; download
 * takes that number and stores the archive under a second one; install needs both, while
 * download_and_install needs the first alone. Each command builds its settings first, so a build
 * without a configured updater is refused before a number is looked up.
 */
#include "app/updater/commands.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <utility>

#include "app/app_handle.hpp"
#include "app/channels.hpp"
#include "app/config.hpp"
#include "app/resource_table.hpp"
#include "app/shell_commands.hpp"
#include "app/updater/install.hpp"
#include "app/updater/updater.hpp"

namespace quorvane_lib::updater {

namespace {

using quorvane_base::fail;
using quorvane_updater::Downloaded;
using quorvane_updater::PendingUpdate;

// The resource table holds untyped objects; the updater's own are known by
// address while they live, so a number the page passes that names another
// kind of resource is refused rather than misread.
enum class Kind { update, bytes };
std::mutex live_mutex;  // guards live
// Pairs of address and kind, so find() can tell an update from an archive without touching the
// object.
std::set<std::pair<const void*, Kind>> live;

// Enters its own address in live for as long as it exists; a copy or a move would leave an object
// at an address that is not entered, hence neither is allowed.
template <Kind K, class T>
struct Held {
  T value;
  explicit Held(T v) : value(std::move(v)) {
    std::lock_guard lock(live_mutex);
    live.emplace(this, K);
  }
  ~Held() {
    std::lock_guard lock(live_mutex);
    live.erase({this, K});
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};
using HeldUpdate = Held<Kind::update, PendingUpdate>;
using HeldBytes = Held<Kind::bytes, std::shared_ptr<Downloaded>>;

template <class H, Kind K>
std::shared_ptr<H> find(Call& call, std::uint64_t rid) {
  auto resource = call.app->resources.get(call.window, call.page, rid);
  if (!resource) return nullptr;
  // Declared after resource so that it is released first: if resource turns out to be the last
  // owner, ~Held locks live_mutex again, and that would deadlock while this lock is held.
  std::lock_guard lock(live_mutex);
  if (!live.contains({resource.get(), K})) return nullptr;
  // The cast relies on live having just confirmed the type; resource keeps the object alive, so
  // its address cannot have been reused meanwhile.
  return std::static_pointer_cast<H>(resource);
}

quorvane_base::Result<quorvane_updater::Settings> settings(Call& call) {
  if (!call.app->states.updates.configured) return fail(not_supported_text(call.command));
  quorvane_updater::Settings out;
  out.endpoint = std::string(config::build_update_endpoint());
  out.pubkey = std::string(config::build_update_pubkey());
  out.current_version = call.app->info.version;
  out.install_folder = quorvane_updater::started_executable().parent_path();
  out.user_agent = fmt::format("{}/{}", call.app->info.name, call.app->info.version);
#ifdef QUORVANE_TEST_COMMANDS
  out.loopback_http = true;
#endif
  return out;
}

quorvane_base::Result<std::shared_ptr<HeldUpdate>> update_of(Call& call, std::string_view key) {
  auto update = find<HeldUpdate, Kind::update>(call, call.args.whole(key));
  if (!update) return fail(fmt::format("There is no update {} to use.", call.args.whole(key)));
  return update;
}

// The page's progress events, as its updater reads them.
quorvane_updater::DownloadEvents events_to(const ChannelSender& channel) {
  // channel is captured by copy, so the events do not depend on the reference once this returns.
  // An unknown length goes out as JSON null.
  return {
      [channel](std::optional<std::uint64_t> length) {
        channel.send(nlohmann::json{{"event", "Started"},
                                    {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}}}});
      },
      [channel](std::uint64_t chunk) {
        channel.send(nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      },
      [channel] { channel.send(nlohmann::json{{"event", "Finished"}}); },
  };
}

}  // namespace

Answer check(Call& call) {
  auto config = settings(call);
  if (!config.ok()) return config.error();
  quorvane_updater::CheckOptions options;
  if (auto headers = call.args.optional_value("headers")) {
    if (!headers->is_array()) return fail("The update check's headers must be a list of name and value pairs.");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail("The update check's headers must be a list of name and value pairs.");
      }
      options.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  if (auto timeout = call.args.optional_whole("timeout")) {
    // Capped at 86,400,000 ms, one day: 100,000,000 becomes 86,400,000, and a huge number cannot
    // turn negative in the signed milliseconds.
    options.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(*timeout, 24ull * 3'600'000));
  }
  auto found = quorvane_updater::check(*config, options);
  if (!found.ok()) return fail(fmt::format("The update check failed: {}.", found.message()));
  if (!*found) return answer_null();
  const auto& manifest = (*found)->manifest;
  nlohmann::json reply{
      {"currentVersion", (*found)->current_version},
      {"version", manifest.version_text},
      {"date", manifest.pub_date ? nlohmann::json(*manifest.pub_date) : nlohmann::json()},
      {"body", manifest.notes ? nlohmann::json(*manifest.notes) : nlohmann::json()},
      {"rawJson", manifest.raw},
  };
  // Moves the update out of found, and manifest refers into it, so reply has to be filled in
  // before this line.
  reply["rid"] = call.app->resources.add(call.window, call.page, std::make_shared<HeldUpdate>(std::move(**found)));
  return answer(reply);
}

Answer download(Call& call) {
  auto config = settings(call);
  if (!config.ok()) return config.error();
  auto update = update_of(call, "rid");
  if (!update.ok()) return update.error();
  // Progress reaches the page during this call; the page gets the archive's number only once the
  // download is complete.
  auto bytes = quorvane_updater::download(*config, (*update)->value, events_to(call.channel("onEvent")));
  if (!bytes.ok()) return fail(bytes.message());
  return answer(nlohmann::json(call.app->resources.add(call.window, call.page, std::make_shared<HeldBytes>(*bytes))));
}

Answer install(Call& call) {
  auto config = settings(call);
  if (!config.ok()) return config.error();
  auto update = update_of(call, "updateRid");
  if (!update.ok()) return update.error();
  auto rid = call.args.optional_whole("bytesRid");
  auto bytes = rid ? find<HeldBytes, Kind::bytes>(call, *rid) : nullptr;
  // No number, an unknown one and one naming another kind of resource all end here.
  if (!bytes) return fail("Update.install called before Update.download");
  auto installed = quorvane_updater::install(*config, (*update)->value, *bytes->value);
  if (!installed.ok()) return fail(installed.message());
  return answer_null();
}

Answer download_and_install(Call& call) {
  auto config = settings(call);
  if (!config.ok()) return config.error();
  auto update = update_of(call, "rid");
  if (!update.ok()) return update.error();
  auto bytes = quorvane_updater::download(*config, (*update)->value, events_to(call.channel("onEvent")));
  if (!bytes.ok()) return fail(bytes.message());
  // The downloaded archive goes when this call ends, installed or not.
  auto installed = quorvane_updater::install(*config, (*update)->value, **bytes);
  if (!installed.ok()) return fail(installed.message());
  return answer_null();
}

}  // namespace quorvane_lib::updater
