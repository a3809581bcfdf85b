#include "app/lib.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/config.hpp"
#include "app/exit_hooks.hpp"
#include "app/migrate.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "shell/asset_server.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

namespace {

using quorvane_shell::Request;
using quorvane_shell::Responder;
using quorvane_shell::Response;

// Until the plug-ins arrive, their schemes answer as for a missing file.
void not_found(Request, Responder responder) {
  responder.respond(Response{404, "text/plain", {}, "not found"});
}

}  // namespace

void setup() {
  // The assistant's scratch homes are swept once per start, apart from the
  // GTK thread; nothing waits for it.
  std::thread([] {}).detach();
  if (auto exe = quorvane_base::executable_dir(); exe.ok()) {
    if (auto resources = quorvane_base::resolve_resource_dir(*exe); resources.ok()) {
      quorvane_base::set_resource_dir(*resources);
    }
  }
  if (auto data = quorvane_base::resolve_data_dir(); data.ok()) {
    quorvane_base::set_data_dir(*data);
  }
}

void on_exit(States& states) {
  agent::on_exit(states.agent);
  lean_setup::on_exit(states.lean_setup);
}

int run(const RunOptions& run_options) {
  quorvane_base::ignore_sigpipe();
  migrate::migrate();
  config::AppConfig config = config::build_on_own_thread();
  const bool update_switch = updates::configured(config.plugins);

  quorvane_shell::Options options;
  options.identifier = config.identifier;
  options.automation = run_options.automation;
  // The web view's storage lives beside the data folder, never inside it,
  // so that freeing the data folder never loses the page's settings.
  if (auto home = quorvane_base::xdg_data_home(); home.ok()) {
    options.website_data_dir = *home / "webkitgtk" / config.identifier;
  }
  if (auto home = quorvane_base::home_dir(); home.ok()) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base = cache && *cache == '/' ? std::filesystem::path(cache) : *home / ".cache";
    options.website_cache_dir = base / config.identifier;
  }
  quorvane_shell::Shell shell(options);

  static States states(update_switch);

  auto assets = std::make_shared<quorvane_shell::AssetServer>(
      quorvane_shell::embedded_assets(),
      quorvane_shell::ContentPolicy(config.csp, [] {
        std::vector<std::string> hashes;
        for (auto hash : quorvane_shell::embedded_assets().script_hashes) {
          hashes.emplace_back(hash);
        }
        return hashes;
      }()));
  shell.register_scheme(options.origin_scheme, [assets](Request request, Responder responder) {
    auto asset = assets->serve(request.path);
    if (!asset.ok()) {
      responder.respond(Response{404, "text/plain", {}, asset.message()});
      return;
    }
    responder.respond(Response{200, asset->content_type, std::move(asset->headers),
                               std::move(asset->body)});
  });
  shell.register_scheme("kvdpy", not_found);
  shell.register_scheme("kvdview", not_found);

  shell.set_setup_hook(setup);
  shell.set_run_event_hook([](quorvane_shell::RunEvent event) {
    if (event == quorvane_shell::RunEvent::Exit) on_exit(states);
  });
  for (const auto& window : config.windows) shell.add_window(window);

  if (auto built = shell.build(); !built.ok()) {
    std::fprintf(stderr, "error while building quorvane: %s\n", built.message().c_str());
    return 1;
  }
  shell.run();
  return 0;
}

}  // namespace quorvane_lib
