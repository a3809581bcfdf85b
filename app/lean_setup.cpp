/*
 * Works out where a project's Lean installation lives, runs its set-up on a detached thread and
 * reports both as JSON. Placing, status and set-up start from the same layout, made from the
 * project's path and the data folder. The shared state sits behind one mutex: `running` is the
 * cancel token of the current run, `channel` takes its events and `last` keeps the newest one for
 * a window that asks later. A start claims `running`, and the thread clears it before it emits the
 * end event. Cancelling only signals the token, while stop also waits for a bounded time.
 */
#include "app/lean_setup.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "app/answer_json.hpp"
#include "lean/untrusted.hpp"
#include "base/paths.hpp"
#include "lean/install_plan.hpp"
#include "lean/text.hpp"

namespace quorvane_lib::lean_setup {

namespace fs = std::filesystem;
namespace install = quorvane_lean::install;
using nlohmann::json;
namespace writer = quorvane_lib::json;
using nlohmann::ordered_json;

// A recorded folder goes before a fresh search, which can fail.
quorvane_base::Result<fs::path> app_data() {
  if (auto recorded = quorvane_base::data_dir_cell()) return *recorded;
  return quorvane_base::resolve_data_dir();
}

namespace {

// The pack's name: the project path's last component, "pack" when it has no
// plain one ("." and ".." name no pack, and a name must stay one folder
// inside "lean/packs").
std::string pack_name(std::string_view project) {
  // "/a/b/" has no filename, so the loop steps to "/a/b" and the pack is "b". The root is its own
  // parent; the test for a relative path ends the loop there. Only the last component counts:
  // "/x/b" names the same pack.
  fs::path path{std::string(project)};
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  std::string pack = path.filename().string();
  if (!quorvane_lean::setup::is_plain_pack_name(pack) || !quorvane_lean::text::is_valid_utf8(pack)) pack = "pack";
  return pack;
}

bool metadata_readable(const fs::path& path) {
  // Follows links, so a link whose target is gone counts as not readable.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Without a recorded folder the resources are looked up from the executable's own folder.
quorvane_base::Result<fs::path> resource_folder() {
  if (auto recorded = quorvane_base::resource_dir_cell()) return *recorded;
  auto exe = quorvane_base::executable_dir();
  if (!exe) return exe.error();
  return quorvane_base::resolve_resource_dir(*exe);
}

// A path as event text: events are always sent, so a name that is not UTF-8
// is shown with U+FFFD.
std::string lossy(const fs::path& path) { return writer::valid_utf8(path.string()); }

json steps_json(const std::vector<install::Step>& steps) {
  json list = json::array();
  for (auto step : steps) list.push_back(std::string(install::step_text(step)));
  return list;
}

}  // namespace

quorvane_base::Result<Layout> layout(std::string_view project) {
  std::string pack = pack_name(project);
  auto data = app_data();
  if (!data) return data.error();
  // Workspace and reader stay unset, which leaves their places to be derived from the pack and the
  // data folder.
  return Layout{std::move(pack), std::move(*data), std::nullopt, quorvane_lean::toolchain::elan_home(),
                std::nullopt};
}

quorvane_base::Result<quorvane_lean::setup::Place> place(std::string_view project) {
  auto laid = layout(project);
  if (!laid) return laid.error();
  // Only a layout that names its own workspace would use the user's `lake`;
  // this application always places its own installation.
  std::optional<fs::path> lake;
  if (laid->workspace) lake = quorvane_lean::toolchain::detect().lake;
  return quorvane_lean::setup::place(laid->pack, laid->workspace, laid->data, laid->elan_home, laid->reader, lake);
}

quorvane_base::Result<PackSources> pack_project(std::string_view project) {
  auto resources = resource_folder();
  if (!resources) return resources.error();
  PackSources sources{*resources / "packs" / pack_name(project), *resources / "lean" / "Quorvane"};
  // The `lean-toolchain` file stands for the whole project folder. Both folders must have one,
  // otherwise the set-up is refused before anything is started.
  if (!metadata_readable(sources.pack_source / "lean-toolchain") ||
      !metadata_readable(sources.reader_source / "lean-toolchain")) {
    return quorvane_base::fail(
        "This copy of the app does not carry the pack's Lake project, so it cannot set Lean up yet (docs/INSTALL.md "
        "§4).");
  }
  return sources;
}

// ---------------------------------------------------------------- JSON forms

json progress_event(const install::SetupProgress& report) {
  // This JSON type sorts its members by name, so the order of these assignments does not show in
  // the text.
  json event;
  event["done"] = report.done;
  event["kind"] = "progress";
  event["left"] = steps_json(report.left);
  // Writing JSON text throws on bytes that are not UTF-8, so the message is repaired first.
  event["says"] = writer::valid_utf8(report.says);
  event["step"] = std::string(install::step_text(report.step));
  // Null tells the page that the total is unknown, which a 0 would not.
  event["total"] = report.total ? json(*report.total) : json(nullptr);
  event["unit"] = std::string(install::unit_text(report.unit));
  return event;
}

json end_event(const install::SetupResult& result) {
  if (const auto* done = std::get_if<install::SetupDone>(&result)) {
    json took = json::array();
    // Gives a list of [step, seconds] pairs in the order of the result. JSON has no infinity or
    // NaN, so such a time becomes null.
    for (const auto& [step, seconds] : done->took) {
      took.push_back(json::array({std::string(install::step_text(step)),
                                  std::isfinite(seconds) ? json(seconds) : json(nullptr)}));
    }
    json body;
    body["reader"] = lossy(done->reader);
    body["took"] = std::move(took);
    body["toolchain"] = lossy(done->toolchain);
    body["workspace"] = lossy(done->workspace);
    return json{{"done", std::move(body)}, {"kind", "done"}};
  }
  // A cancelled run is also a failure; the `cancelled` member tells it apart from an error.
  const auto& failure = std::get<install::SetupFailure>(result);
  // The page's set-up dialog reads the kind "failed".
  return json{{"cancelled", failure.cancelled},
              {"kind", "failed"},
              {"message", writer::valid_utf8(failure.message)},
              {"step", std::string(install::step_text(failure.step))}};
}

quorvane_base::Result<ordered_json> status_json(const quorvane_lean::setup::SetupStatus& status) {
  // Stricter than the events: a path that cannot be written as text fails the whole status instead
  // of being shown altered. The same holds for the place of each part below.
  auto workspace = writer::path_text(status.workspace);
  if (!workspace) return workspace.error();
  ordered_json parts = ordered_json::array();
  for (const auto& part : status.parts) {
    ordered_json entry;
    entry["id"] = part.id;
    entry["title"] = part.title;
    entry["ready"] = part.ready;
    if (part.at) {
      auto at = writer::path_text(*part.at);
      if (!at) return at.error();
      entry["at"] = *at;
    } else {
      // The member is written even without a place, so the entries have the same shape.
      entry["at"] = nullptr;
    }
    entry["downloadMb"] = part.download_mb;
    entry["diskMb"] = part.disk_mb;
    entry["why"] = part.why;
    entry["update"] = part.update ? ordered_json(*part.update) : ordered_json(nullptr);
    parts.push_back(std::move(entry));
  }
  ordered_json answer;
  answer["toolchain"] = status.toolchain;
  answer["platform"] = status.platform;
  answer["source"] = status.source;
  answer["workspace"] = *workspace;
  answer["parts"] = std::move(parts);
  answer["downloadMb"] = status.download_mb;
  answer["diskMb"] = status.disk_mb;
  return answer;
}

quorvane_base::Result<ordered_json> toolchain_json(const quorvane_lean::toolchain::ToolchainVersions& found) {
  ordered_json answer;
  // `path` points to an optional: `*path` tests whether the tool was found and `**path` is its
  // place. A missing tool becomes null, so the three members are present either way.
  for (const auto& [key, path] : {std::pair{"elan", &found.elan}, {"lake", &found.lake}, {"lean", &found.lean}}) {
    if (!*path) {
      answer[key] = nullptr;
      continue;
    }
    auto text = writer::path_text(**path);
    if (!text) return text.error();
    answer[key] = *text;
  }
  answer["defaultToolchain"] = found.default_toolchain ? ordered_json(*found.default_toolchain) : ordered_json(nullptr);
  answer["installed"] = found.installed;
  return answer;
}

// ------------------------------------------------------------------ the state

void emit(LeanSetup& setup, const json& event) {
  // Sending and storing share one lock with lean_setup_watch. A window that starts watching either
  // gets this event through its channel or finds it as `last`, so it neither misses it nor sees it
  // twice.
  std::lock_guard lock(setup.mutex);
  // A window that has closed refuses the event; it is still kept as last.
  if (setup.channel) (void)setup.channel->send(event);
  setup.last = event;
}

// Turns false shortly before the end event goes out, because the thread clears `running` first.
bool busy(LeanSetup& setup) {
  std::lock_guard lock(setup.mutex);
  return setup.running != nullptr;
}

void stop(LeanSetup& setup, std::chrono::milliseconds poll, std::chrono::milliseconds bound) {
  std::shared_ptr<install::Cancel> running;
  {
    std::lock_guard lock(setup.mutex);
    // A copy of the token lets the wait go on without the lock, which the thread needs to emit
    // events and to clear `running`.
    running = setup.running;
  }
  if (!running) return;
  running->cancel();
  // A bound, not a promise: the installer may still be at work when this returns. The deadline is
  // tested before each sleep, so the wait can run over by about one `poll`.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(poll);
    std::lock_guard lock(setup.mutex);
    // Compares with the token that was cancelled, so a cleared state and a newer run both count as
    // its end.
    if (setup.running != running) return;
  }
}

namespace {

// The body of the "lean-setup" thread: runs the installer, clears `running`,
// then emits the final event.
void run_thread(LeanSetup& setup, const install::Plan& plan, const std::shared_ptr<install::Cancel>& cancel,
                const std::shared_ptr<install::ToolchainFetcher>& fetcher, install::RunTimes times) {
  ::pthread_setname_np(::pthread_self(), "lean-setup");
  install::RunOptions options;
  // A bare pointer: the thread's own shared pointer keeps the fetcher alive for the whole run.
  options.fetcher = fetcher.get();
  options.times = times;
  auto progress = [&setup](const install::SetupProgress& report) { emit(setup, progress_event(report)); };
  // Stands in until the run returns its result or the handler below writes the failure.
  install::SetupResult result = install::SetupFailure{};
  try {
    result = install::run(plan, *cancel, progress, options);
  } catch (const std::exception& error) {
    // Whatever went wrong, the state must not stay "running".
    result = install::SetupFailure{install::Step::Download, error.what(), cancel->is_cancelled()};
  }
  const json event = end_event(result);
  // A finished set-up may bring another toolchain: the untrusted runs ask
  // `lake env` again.
  if (std::holds_alternative<install::SetupDone>(result)) quorvane_lean::sandbox::forget_lake_env();
  {
    std::lock_guard lock(setup.mutex);
    // Comes before the end event, so a page that starts again on seeing that event is not refused
    // because of this run.
    setup.running.reset();
  }
  emit(setup, event);
}

}  // namespace

Answer lean_setup_start(LeanSetup& setup, const std::string& project, ChannelSender on_event) {
  // Sources, layout and plan are settled before the state is touched, so a failure here leaves a
  // running set-up and its channel as they were.
  auto sources = pack_project(project);
  if (!sources) return sources.error();
  auto laid = layout(project);
  if (!laid) return laid.error();
  auto plan = install::Plan::make(laid->data, laid->pack, sources->pack_source, sources->reader_source,
                                  laid->elan_home);
  auto cancel = std::make_shared<install::Cancel>();
  std::shared_ptr<install::ToolchainFetcher> fetcher;
  install::RunTimes times;
  {
    std::lock_guard lock(setup.mutex);
    if (setup.running) {
      // The caller's window follows the running set-up from now on.
      setup.channel = std::move(on_event);
      return quorvane_base::fail("Lean is already being set up.");
    }
    // Test and claim happen under one lock, so of two starts at once only one goes on.
    setup.running = cancel;
    setup.channel = std::move(on_event);
    // A window that watches the new run must not be shown how the previous one ended.
    setup.last.reset();
    fetcher = setup.fetcher;
    times = setup.times;
  }
  try {
    // The thread is detached and holds `setup` by reference, so the state must outlive it. Plan,
    // token, fetcher and times are its own copies or shares.
    std::thread([&setup, plan = std::move(plan), cancel, fetcher, times] {
      run_thread(setup, plan, cancel, fetcher, times);
    }).detach();
  } catch (const std::system_error& error) {
    std::lock_guard lock(setup.mutex);
    // With no thread to clear the claim it is taken back here; otherwise later starts would be
    // refused as already running.
    setup.running.reset();
    return quorvane_base::fail(error.code().message());
  }
  // Says only that the thread was started; the outcome arrives as the end event.
  return answer_null();
}

Answer lean_setup_watch(LeanSetup& setup, ChannelSender on_event) {
  std::lock_guard lock(setup.mutex);
  // The newest watcher takes over the events. `last` outlives the run, so a window opened after
  // the end still learns the outcome.
  setup.channel = std::move(on_event);
  // Built as a value: "last" before "running", as the page expects.
  return answer(json{{"last", setup.last ? *setup.last : json(nullptr)}, {"running", setup.running != nullptr}});
}

Answer lean_setup_cancel(LeanSetup& setup) {
  std::lock_guard lock(setup.mutex);
  if (!setup.running) return answer(false);
  // Only signals. True means that a run was told to stop; it clears `running` itself and reports
  // through its end event.
  setup.running->cancel();
  return answer(true);
}

Answer lean_setup_status(const std::string& project) {
  auto laid = layout(project);
  if (!laid) return laid.error();
  std::optional<PackSources> sources;
  // Missing sources do not fail the status: their error is dropped and the status is made without
  // them.
  if (auto found = pack_project(project)) sources = std::move(*found);
  auto status = status_json(quorvane_lean::setup::status(laid->pack, laid->workspace, laid->data, laid->elan_home,
                                                         laid->reader, sources));
  if (!status) return status.error();
  return answer(*status);
}

Answer lean_toolchain() {
  auto found = quorvane_lean::toolchain::detect();
  // Only a missing `lake` leads here. Then `lake`, `lean` and the installed list are replaced
  // together, so they describe one toolchain, while elan and the default toolchain stay as
  // detected. Without a data folder or a toolchain in it, the detected values stand.
  if (!found.lake) {
    // Without a `lake` of the user's own, the application's toolchain stands in.
    if (auto data = app_data()) {
      if (auto toolchain = quorvane_lean::setup::toolchain_at(quorvane_lean::toolchain::elan_home(), *data)) {
        found.lake = quorvane_lean::setup::lake_in(*toolchain);
        found.lean = *toolchain / "bin" / "lean";
        found.installed = {quorvane_lean::install::toolchain_name()};
      }
    }
  }
  auto written = toolchain_json(found);
  if (!written) return written.error();
  return answer(*written);
}

}  // namespace quorvane_lib::lean_setup
