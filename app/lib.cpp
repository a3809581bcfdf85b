#include "app/lib.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "agent/home.hpp"
#include "app/agent_window.hpp"
#include "app/app_handle.hpp"
#include "app/channels.hpp"
#include "app/command_table.hpp"
#include "app/config.hpp"
#include "app/dialogs.hpp"
#include "app/dispatcher.hpp"
#include "app/downloads.hpp"
#include "app/exit_hooks.hpp"
#include "app/ipc.hpp"
#include "app/menu.hpp"
#include "app/migrate.hpp"
#include "app/native_menu.hpp"
#include "app/page_origin.hpp"
#include "app/plugin_folders.hpp"
#include "app/plugin_views.hpp"
#include "app/resource_table.hpp"
#include "app/shell_commands.hpp"
#include "app/test_commands.hpp"
#include "app/updater/install.hpp"
#include "base/child_process.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "desktop/window_icon.hpp"
#include "drafts/store.hpp"
#include "lean/release_fetcher.hpp"
#include "plugins/python_runtime.hpp"
#include "app/zoom.hpp"
#include "shell/asset_server.hpp"
#include "shell/opener.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

namespace {

using quorvane_shell::Request;
using quorvane_shell::Responder;
using quorvane_shell::Response;

// Starts this program again in place of the current process, with the
// arguments it was started with; returns only when that fails. It runs the
// executable at the path this process started from: after an update that
// path holds the new version, while /proc/self/exe still names the old one.
void relaunch() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (args.empty()) return;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(quorvane_updater::started_executable().c_str(), argv.data());
}

// Everything that carries the page's calls and the core's messages back:
// the way to the pages, the shell's resources, the shared runtime with its
// blocking pool, the delivery thread of synchronous commands, the native
// dialogs, and the two dispatchers. Made before the windows open; the
// runtime is stopped after the event loop, before the shell goes.
struct Wiring {
  PageLink pages;
  ResourceTable resources;
  quorvane_base::Runtime runtime;
  DeliveryThread delivery;
  // Unpacks the page's files, one at a time: one thread, so that a burst of
  // the typesetter's font files does not leave a thread, and its allocator
  // arena, behind for each.
  DeliveryThread assets{"assets"};
  std::atomic<bool> restart_requested{false};
  std::unique_ptr<Dialogs> dialogs;
  App app;
  Dispatcher program;
  Dispatcher shell_commands;

  Wiring(quorvane_shell::Shell& shell, States& states, const config::AppConfig& config)
      : pages([&shell](std::function<void()> work) { shell.run_on_main(std::move(work)); },
              [&shell](const std::string& label, std::string script) { shell.eval(label, std::move(script)); }),
        dialogs(shell_dialogs(shell, [this](std::function<void()> job) { runtime.post_blocking(std::move(job)); })),
        app{states,
            pages,
            resources,
            runtime,
            AppInfo{config.product_name, config.version, config.identifier},
            [&shell](int status) { shell.exit(status); },
            [this, &shell] {
              restart_requested = true;
              shell.exit(0);
            },
            dialogs.get(),
            &quorvane_shell::desktop_opener()},
        program(all_commands(), executors(), &app),
        shell_commands(shell_command_table(), executors(), &app) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    (void)runtime.start(threads);
    states.lean_setup.fetcher = std::make_shared<quorvane_lean::install::ReleaseFetcher>(release_settings());
#ifdef QUORVANE_TEST_COMMANDS
    download_sources(states.downloads.sources);
#endif
  }

  // Lean's release host and the archive's digest; the tests' builds may
  // point them at a host double.
  static quorvane_lean::install::ReleaseSettings release_settings() {
    quorvane_lean::install::ReleaseSettings settings;
#ifdef QUORVANE_TEST_COMMANDS
    if (const char* base = std::getenv("QUORVANE_TEST_LEAN_RELEASE_BASE")) settings.release_base = base;
    if (const char* digest = std::getenv("QUORVANE_TEST_LEAN_RELEASE_SHA256")) settings.sha256 = digest;
#endif
    return settings;
  }

#ifdef QUORVANE_TEST_COMMANDS
  // Test builds only: the optional runtime's host, digests (a JSON object of
  // file name to SHA-256, in a file), folder and pause between tries.
  static void download_sources(downloads::Sources& sources) {
    if (const char* base = std::getenv("QUORVANE_TEST_RUNTIME_BASE")) sources.runtime_base = base;
    if (const char* file = std::getenv("QUORVANE_TEST_RUNTIME_DIGESTS")) {
      std::ifstream in(file);
      auto digests = nlohmann::json::parse(in, nullptr, false);
      if (digests.is_object()) {
        for (const auto& [name, sha] : digests.items()) {
          if (sha.is_string()) sources.digests[name] = sha.get<std::string>();
        }
      }
    }
    if (const char* folder = std::getenv("QUORVANE_TEST_RUNTIME_FOLDER")) sources.folder = folder;
    if (const char* pause = std::getenv("QUORVANE_TEST_RUNTIME_PAUSE_MS")) {
      sources.pause = std::chrono::milliseconds(std::strtoll(pause, nullptr, 10));
    }
  }
#endif

  static std::vector<CommandSpec> all_commands() {
    std::vector<CommandSpec> commands = command_table();
    for (auto& extra : test_commands()) commands.push_back(std::move(extra));
    return commands;
  }

  Executors executors() {
    return Executors{
        [this](std::function<void()> job) { delivery.post(std::move(job)); },
        [this](std::function<void()> job) { runtime.post(std::move(job)); },
        [this](std::function<void()> job) { runtime.post_blocking(std::move(job)); },
    };
  }
};

// The development server's address; a test build may name another one, so
// that its tests run a server of their own on a free port.
std::string dev_url(const config::AppConfig& config) {
#ifdef QUORVANE_TEST_COMMANDS
  if (const char* url = std::getenv("QUORVANE_TEST_DEV_URL"); url && *url) return url;
#endif
  return config.dev_url;
}

}  // namespace

void setup() {
  // The assistant's scratch homes are swept once per start, apart from the
  // GTK thread; nothing waits for it.
  std::thread([] { quorvane_agent::home::sweep(quorvane_agent::home::scratch_parent()); }).detach();
  if (auto exe = quorvane_base::executable_dir(); exe.ok()) {
    if (auto resources = quorvane_base::resolve_resource_dir(*exe); resources.ok()) {
      quorvane_base::set_resource_dir(*resources);
    }
  }
  if (auto data = quorvane_base::resolve_data_dir(); data.ok()) {
    quorvane_base::set_data_dir(*data);
    // What writes interrupted in an earlier run left beside the stores is
    // removed once per start, apart from the GTK thread.
    std::thread([data = *data] {
      quorvane_drafts::remove_leftovers(data);
      plugins::registry_in(data).remove_leftovers();
    }).detach();
  }
}

void on_ready() {
  // Where this copy is installed, read before the page can ask for an
  // update; what an interrupted update left beside it is swept.
  quorvane_updater::at_start();
}

void on_exit(States& states) {
  agent::on_exit(states.agent);
  lean_setup::on_exit(states.lean_setup);
}

void on_window_event(App& app, const std::string& label, quorvane_shell::WindowEvent event) {
  if (event != quorvane_shell::WindowEvent::Destroyed) return;
  agent::on_window_destroyed(app, label);
}

void on_menu_event(quorvane_shell::Shell& shell, App& app, std::string_view id) {
  menu::Actions actions{
      [&app](const std::string& label, const std::string& event, const nlohmann::json& payload) {
        (void)app.pages.emit_to(label, event, payload);
      },
      [&shell](const std::string& label) { return shell.has_window(label); },
      [&shell](const std::string& label) { shell.focus(label); },
      [&shell, &app](std::string_view zoom_id) {
        zoom::menu_step(app.states.zoom, zoom_id, [&shell](double factor) { return shell.set_zoom("main", factor); });
      },
  };
  menu::on_menu_event(id, actions);
}

int run(const RunOptions& run_options) {
  quorvane_base::ignore_sigpipe();
  migrate::migrate();
  config::AppConfig config = config::build_on_own_thread();
  const bool update_switch = updates::configured(config.plugins);

  quorvane_shell::Options options;
  options.identifier = config.identifier;
  options.automation = run_options.automation;
  options.icon_rgba = quorvane_desktop::window_icon_rgba();
  options.icon_side = quorvane_desktop::kWindowIconSide;
  auto page_origin = quorvane_lib::page_origin(dev_url(config), run_options.development, development_build());
  if (!page_origin.ok()) {
    std::fprintf(stderr, "%s\n", page_origin.message().c_str());
    return 2;
  }
  options.page_origin = *page_origin;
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
  // The windows' own pages, and only they, hold the mark and pass the gate:
  // the embedded ones, or the development server's in a development run.
  const IpcConfig ipc_config{options.page_origin.empty() ? options.origin_scheme + "://localhost" : options.page_origin,
                             new_page_mark()};
  options.page_script = page_mark_script(ipc_config.own_origin, ipc_config.page_mark, test_build());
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
  shell.register_scheme("kvdpy", [](Request request, Responder responder) {
    auto registry = plugins::registry();
    auto answer = quorvane_plugins::kvdpy_answer(
        request.path, downloads::pyodide_dir(),
        registry ? std::optional<std::filesystem::path>(registry->folder()) : std::nullopt);
    responder.respond(Response{answer.status, std::move(answer.content_type), std::move(answer.headers),
                               std::move(answer.body)});
  });
  shell.register_scheme("kvdview", [](Request request, Responder responder) {
    if (auto page = test_view(request.path)) {
      responder.respond(std::move(*page));
      return;
    }
    auto answer = plugins::kvdview_answer(states.views, request.path);
    responder.respond(Response{answer.status, std::move(answer.content_type), std::move(answer.headers),
                               std::move(answer.body)});
  });

  auto wiring = std::make_unique<Wiring>(shell, states, config);
  // The page's files are unpacked on a thread of their own, never on the GTK
  // thread: the typesetter's largest take a tenth of a second there, and the
  // window, its commands' answers and its other files would wait for them.
  // The page and the files it loads first are unpacked ahead while the web
  // process starts, so that its first requests are answered at once.
  if (options.page_origin.empty()) wiring->assets.post([assets] { assets->warm(); });
  shell.register_scheme(options.origin_scheme, [assets, &unpacker = wiring->assets](Request request, Responder responder) {
    unpacker.post([assets, path = std::move(request.path), responder] {
      auto asset = assets->serve(path);
      if (!asset.ok()) {
        responder.respond(Response{404, "text/plain", {}, asset.message()});
        return;
      }
      responder.respond(Response{200, asset->content_type, std::move(asset->headers), std::move(asset->body)});
    });
  });
  PageLink& pages = wiring->pages;
  ResourceTable& resources = wiring->resources;
  App& app = wiring->app;

  // The hooks, in start-up's order: set-up, page load, window event, menu,
  // menu event, then the command dispatcher's scheme.
  shell.set_setup_hook(setup);
  shell.set_page_start_hook([&pages, &resources](const std::string& label) {
    resources.drop_window(label);
    pages.page_started(label);
  });
  // Every page that finishes loading, in any window, comes up at the
  // program's zoom; a window that is gone sets nothing. Loading leaves
  // freed memory (served assets, start-up's records) that the allocator
  // would keep for later; it goes back to the system then, off the GTK thread.
  shell.set_page_load_hook([&shell, &runtime = wiring->runtime](const std::string& label) {
    (void)shell.set_zoom(label, zoom::get(states.zoom));
    runtime.post([] { ::malloc_trim(0); });
  });
  shell.set_window_event_hook(
      [&pages, &resources, &app](const std::string& label, quorvane_shell::WindowEvent event) {
        if (event == quorvane_shell::WindowEvent::Destroyed) {
          pages.window_destroyed(label);
          resources.drop_window(label);
        }
        on_window_event(app, label, event);
      });
  shell.set_menu(menu::native(menu::build(menu::default_bar(), states.updates.configured)));
  shell.set_menu_event_hook([&shell, &app](const std::string& id) { on_menu_event(shell, app, id); });
  auto ipc = std::make_shared<IpcHandler>(ipc_config, wiring->program, wiring->shell_commands, wiring->pages);
  shell.register_scheme("ipc", [ipc](Request request, Responder responder) {
    ipc->handle(request, [responder](Response response) { responder.respond(std::move(response)); });
  });
  shell.set_run_event_hook([&pages](quorvane_shell::RunEvent event) {
    if (event == quorvane_shell::RunEvent::Ready) on_ready();
    if (event != quorvane_shell::RunEvent::Exit) return;
    on_exit(states);
    pages.detach();
  });
  for (const auto& window : config.windows) shell.add_window(window);

  if (auto built = shell.build(); !built.ok()) {
    std::fprintf(stderr, "error while building quorvane: %s\n", built.message().c_str());
    return 1;
  }
  shell.run();
  pages.detach();
  const bool restart = wiring->restart_requested;
  if (!wiring->runtime.stop(std::chrono::seconds(2)).ok()) {
    // A body still running holds the wiring; the process is ending, so it
    // is left to the end rather than freed under that body.
    (void)wiring.release();
  }
  if (restart) relaunch();
  return 0;
}

}  // namespace quorvane_lib
