/*
 * Answers the shell commands that a page calls by name. Each row of the table joins a name to the
 * arguments it takes, where it runs and the function that answers it. The functions here take what
 * they need from the Call, hand it to the app's pages, resources or info, and keep no state of
 * their own; the updater's rows point at functions in the updater namespace.
 */
#include "app/shell_commands.hpp"

#include <fmt/format.h>

#include "app/answer_json.hpp"
#include "app/app_handle.hpp"
#include "app/command_params.hpp"
#include "app/channels.hpp"
#include "app/resource_table.hpp"
#include "app/updater/commands.hpp"
#include "shell/command_gate.hpp"

namespace quorvane_lib {

namespace {

using K = ArgKind;
using namespace params;


Answer listen(Call& call) {
  const auto handler = call.args.whole("handler");
  call.app->pages.listen(call.window, call.page, call.args.text("event"), handler);
  // The answer repeats the handler number, which unlisten needs again together with the same event
  // name.
  return answer(nlohmann::json(handler));
}

Answer unlisten(Call& call) {
  call.app->pages.unlisten(call.window, call.page, call.args.text("event"), call.args.whole("handler"));
  return answer_null();
}

Answer close_resource(Call& call) {
  auto closed = call.app->resources.close(call.window, call.page, call.args.whole("rid"));
  // A failed close becomes the command's answer, so null tells the page that the resource was
  // closed.
  if (!closed.ok()) return closed.error();
  return answer_null();
}

Answer version(Call& call) { return answer(nlohmann::json(call.app->info.version)); }
Answer name(Call& call) { return answer(nlohmann::json(call.app->info.name)); }
Answer identifier(Call& call) { return answer(nlohmann::json(call.app->info.identifier)); }

// The held message is already compact JSON text: it is the answer.
Answer channel_fetch(Call& call) {
  return call.app->pages.fetch_held(call.window, call.args.whole("channel"), call.args.whole("index"));
}

Answer restart(Call& call) {
  call.app->restart();
  return answer_null();
}

}  // namespace

std::string not_supported_text(std::string_view name) {
  // The name goes through json::valid_utf8 before it enters the text; "plugin:app|theme" gives
  // "plugin:app|theme is not supported on this platform."
  return fmt::format("{} is not supported on this platform.", json::valid_utf8(name));
}

std::vector<CommandSpec> shell_command_table() {
  const auto async = Runs::async;
  // The functions read arguments by the names and kinds declared here, so both must change
  // together: close_resource calls args.whole("rid"), and its row declares "rid" as K::whole.
  return {
      {"plugin:event|listen", {window(), key("event", K::text), key("handler", K::whole)}, async, plain(listen)},
      {"plugin:event|unlisten", {window(), key("event", K::text), key("handler", K::whole)}, async,
       plain(unlisten)},
      {"plugin:resources|close", {window(), key("rid", K::whole)}, async, plain(close_resource)},
      {"plugin:app|version", {}, async, plain(version)},
      {"plugin:app|name", {}, async, plain(name)},
      {"plugin:app|identifier", {}, async, plain(identifier)},
      {std::string(quorvane_shell::kChannelFetch), {window(), key("channel", K::whole), key("index", K::whole)},
       async, plain(channel_fetch)},
      {"plugin:process|restart", {}, async, plain(restart)},
      {"plugin:updater|check", {window(), key("headers", K::optional_value), key("timeout", K::optional_whole)},
       Runs::pool, plain(updater::check)},
      {"plugin:updater|download", {window(), key("onEvent", K::channel), key("rid", K::whole)}, Runs::pool,
       plain(updater::download)},
      {"plugin:updater|install", {window(), key("updateRid", K::whole), key("bytesRid", K::optional_whole)},
       Runs::pool, plain(updater::install)},
      {"plugin:updater|download_and_install", {window(), key("onEvent", K::channel), key("rid", K::whole)},
       Runs::pool, plain(updater::download_and_install)},
  };
}

}  // namespace quorvane_lib
