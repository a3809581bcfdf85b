/*
 * Starts, reports on and cancels the download run that puts the page's Python runtime on disk.
 * downloads_start marks the part's entry as running under the Downloads mutex and detaches
 * run_thread, which calls fetch_runtime and closes the entry with finish. fetch_runtime gets the
 * fixed files first, because the lock file among them names the wheels to fetch next. The entry
 * links the run with the commands: progress and finish write it, downloads_status reads a copy,
 * and downloads_cancel reaches the run through the cancel object in it.
 */
#include "app/downloads.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/app_handle.hpp"
#include "base/paths.hpp"
#include "lean/download.hpp"
#include "plugins/wheels.hpp"

namespace quorvane_lib::downloads {
namespace {

namespace fs = std::filesystem;
namespace install = quorvane_lean::install;
using Clock = std::chrono::steady_clock;

constexpr std::string_view PART = "python";
// How often the shared state learns a running download's bytes.
constexpr std::chrono::milliseconds REPORT_EVERY{150};

// A digest given in the sources for this file name wins over the pinned one. Only the fixed
// runtime files pass through here; a wheel's digest comes from the lock file.
std::string digest_for(const Sources& sources, std::string_view file, std::string_view pinned) {
  auto found = sources.digests.find(std::string(file));
  return found != sources.digests.end() ? found->second : std::string(pinned);
}

// One file of the run: the resumable download, its bytes reported on top of
// `base`. Answers the file's size.
std::variant<std::uint64_t, install::InstallError> fetch_file(const quorvane_base::http::Client& client,
                                                              const std::string& address, const fs::path& folder,
                                                              const std::string& name, const std::string& sha256,
                                                              install::Cancel& cancel, std::chrono::milliseconds pause,
                                                              const std::function<void(std::uint64_t)>& progress,
                                                              std::uint64_t base) {
  install::Fetch fetch{address, name, sha256};
  // No runtime file is larger than the whole runtime: a host that sends more
  // is stopped there.
  auto fetched = install::download(
      client, fetch, folder, pause, cancel,
      [&](std::uint64_t held, std::optional<std::uint64_t>) { progress(base + held); }, RUNTIME_BYTES);
  if (auto* error = std::get_if<install::InstallError>(&fetched)) return std::move(*error);
  std::error_code ignored;
  // On failure file_size answers the largest uintmax_t; it is counted as 0, or the sum with `base`
  // would wrap round.
  std::uintmax_t size = fs::file_size(std::get<fs::path>(fetched), ignored);
  std::uint64_t bytes = size == static_cast<std::uintmax_t>(-1) ? 0 : size;
  progress(base + bytes);
  return bytes;
}

// The thread is detached, so it owns its part, folder and sources and shares the cancel object.
// `downloads` is a plain reference and must outlive the run.
void run_thread(Downloads& downloads, std::string part, fs::path folder, Sources sources,
                std::shared_ptr<install::Cancel> cancel) {
  auto last = Clock::now();
  auto report = [&](std::uint64_t bytes) {
    auto now = Clock::now();
    // Reports that come too soon are dropped, not queued, which spares the mutex. With calls at
    // 100, 160 and 250 ms after the start, only the one at 160 is passed on. The last bytes of a
    // run may thus never show in `done`.
    if (now - last < REPORT_EVERY) return;
    last = now;
    downloads.progress(part, bytes);
  };
  downloads.finish(part, fetch_runtime(folder, sources, *cancel, report));
}

}  // namespace

// The copy can be read without the lock, and its shared cancel object stays alive even if finish
// resets the entry's own. An unknown part gives an empty entry and adds none to the map.
Entry Downloads::get(const std::string& part) {
  std::lock_guard lock(mutex);
  auto found = entries.find(part);
  return found != entries.end() ? found->second : Entry{};
}

void Downloads::progress(const std::string& part, std::uint64_t bytes) {
  std::lock_guard lock(mutex);
  entries[part].done = bytes;
}

// No message means success. Clearing `running` lets the next start through, and dropping the
// cancel object makes a later cancel do nothing; `done` keeps its last value.
void Downloads::finish(const std::string& part, std::optional<std::string> message) {
  std::lock_guard lock(mutex);
  Entry& entry = entries[part];
  entry.running = false;
  entry.cancel.reset();
  entry.message = std::move(message);
}

std::optional<fs::path> runtime_dir() {
  auto data = quorvane_base::data_dir_cell();
  if (!data) return std::nullopt;
  return *data / "python" / fmt::format("pyodide-{}", PYODIDE_VERSION);
}

fs::path pyodide_dir() {
  if (auto resources = quorvane_base::resource_dir_cell()) {
    fs::path carried = *resources / "pyodide";
    std::error_code ignored;
    if (fs::is_regular_file(carried / "pyodide-lock.json", ignored)) return carried;
  }
  return runtime_dir().value_or(fs::path());
}

std::variant<std::vector<Wheel>, std::string> missing_wheels(const fs::path& folder) {
  std::ifstream in(folder / "pyodide-lock.json", std::ios::binary);
  if (!in) return std::error_code(errno, std::generic_category()).message();
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json lock;
  try {
    lock = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception& error) {
    return std::string(error.what());
  }
  const nlohmann::json* version = nullptr;
  // Each level is tested before it is indexed: on a JSON object that is not const, operator[]
  // would add a missing key, and on a text or number it would throw outside the try above.
  if (lock.is_object() && lock.contains("info") && lock["info"].is_object() && lock["info"].contains("version")) {
    version = &lock["info"]["version"];
  }
  if (version == nullptr || !version->is_string() || version->get<std::string>() != PYODIDE_VERSION) {
    return fmt::format("not Pyodide {}", PYODIDE_VERSION);
  }
  const std::vector<std::string> names(PACKAGES.begin(), PACKAGES.end());
  // A wheel counts as present when a regular file of its name lies in the folder; its contents are
  // not looked at here.
  auto resolved = quorvane_plugins::registry::wheels_for(lock, names, [&](const std::string& file) {
    std::error_code ignored;
    return fs::is_regular_file(folder / file, ignored);
  });
  if (!resolved) return resolved.message();
  std::vector<Wheel> wheels;
  for (auto& wheel : *resolved) wheels.push_back(Wheel{std::move(wheel.package), std::move(wheel.file_name), std::move(wheel.sha256)});
  return wheels;
}

// A lock file that cannot be read, parsed or matched to the version counts as not ready, the same
// as a missing wheel. The lock file is read and parsed anew on each call, so each status poll pays
// for that.
bool python_ready(const fs::path& folder) {
  for (const auto& file : RUNTIME_FILES) {
    std::error_code ignored;
    if (!fs::is_regular_file(folder / file.name, ignored)) return false;
  }
  auto missing = missing_wheels(folder);
  auto* wheels = std::get_if<std::vector<Wheel>>(&missing);
  return wheels != nullptr && wheels->empty();
}

std::string words(const install::InstallError& error, std::string_view file) {
  if (error.kind == install::InstallError::Kind::Digest) {
    return fmt::format(
        "{} did not arrive as expected (the server sent something else), so it was deleted and not used. Try again "
        "later.",
        file);
  }
  return error.text();
}

// Ends at the first failure with its text, and answers nothing on success. It does not test
// `cancel` itself: a cancel takes effect through the download that is handed it.
std::optional<std::string> fetch_runtime(const fs::path& folder, const Sources& sources, install::Cancel& cancel,
                                         const std::function<void(std::uint64_t)>& progress) {
  if (folder.empty()) return "no data folder";
  auto made = install::client({.connect = sources.connect_timeout, .read = sources.read_timeout});
  if (auto* error = std::get_if<install::InstallError>(&made)) return error->text();
  const auto& client = std::get<quorvane_base::http::Client>(made);
  const std::string base_address = sources.runtime_base.empty() ? std::string(RUNTIME_BASE) : sources.runtime_base;

  std::uint64_t base = 0;
  auto one = [&](const std::string& name, const std::string& sha256) -> std::optional<std::string> {
    auto fetched = fetch_file(client, fmt::format("{}/{}", base_address, name), folder, name, sha256, cancel,
                              sources.pause, progress, base);
    if (auto* error = std::get_if<install::InstallError>(&fetched)) return words(*error, name);
    // Only a finished file moves the base. If the first file had 100 bytes and the second holds 40
    // so far, the run reports 140.
    base += std::get<std::uint64_t>(fetched);
    return std::nullopt;
  };
  for (const auto& file : RUNTIME_FILES) {
    if (auto failed = one(std::string(file.name), digest_for(sources, file.name, file.sha256))) return failed;
  }
  // This has to follow the loop, which has just put the lock file in place. Wheels already in the
  // folder are neither fetched again nor counted in the progress.
  auto missing = missing_wheels(folder);
  if (auto* fault = std::get_if<std::string>(&missing)) return *fault;
  for (const auto& wheel : std::get<std::vector<Wheel>>(missing)) {
    if (auto failed = one(wheel.file, wheel.sha256)) return failed;
  }
  if (!python_ready(folder)) return "the runtime is still incomplete after its download";
  return std::nullopt;
}

Answer downloads_start(App& app, const std::string& part) {
  // Refused before the map is touched, since entries[part] below would create an entry for any
  // name.
  if (part != PART) return quorvane_base::fail(fmt::format("no part {}", part));
  Downloads& downloads = app.states.downloads;
  auto cancel = std::make_shared<install::Cancel>();
  fs::path folder;
  Sources sources;
  {
    // Tested and set under one lock: two starts at once make one download.
    std::lock_guard lock(downloads.mutex);
    Entry& entry = downloads.entries[part];
    if (entry.running) return answer_null();
    // The whole entry is replaced, so the last run's error text and byte count are gone before the
    // new thread starts.
    entry = Entry{std::nullopt, 0, cancel, true};
    sources = downloads.sources;
  }
  // With no folder known the path is empty: the start still answers null, and the run then ends
  // with "no data folder", which the page learns from the status.
  folder = sources.folder ? *sources.folder : runtime_dir().value_or(fs::path());
  try {
    std::thread(run_thread, std::ref(downloads), part, std::move(folder), std::move(sources), cancel).detach();
  } catch (const std::system_error& error) {
    // No thread, no download: the entry must not say one runs.
    std::string text = error.code().message();
    downloads.finish(part, text);
    return quorvane_base::fail(std::move(text));
  }
  return answer_null();
}

Answer downloads_status(App& app) {
  Downloads& downloads = app.states.downloads;
  std::optional<fs::path> folder;
  {
    // The lock must be released before downloads.get below, which takes the same mutex.
    std::lock_guard lock(downloads.mutex);
    folder = downloads.sources.folder;
  }
  // The run's state is read before the files: a run that ends between the
  // two reads then shows as running, not as ended with its files missing.
  Entry entry = downloads.get(std::string(PART));
  // Without a folder in the sources, a runtime carried in the resources is tested first, so
  // `ready` can be true though nothing was ever downloaded.
  fs::path tested = folder ? *folder : pyodide_dir();
  bool ready = !tested.empty() && python_ready(tested);
  nlohmann::ordered_json part;
  part["available"] = true;
  part["disk"] = RUNTIME_BYTES;
  part["done"] = entry.done;
  part["download"] = RUNTIME_BYTES;
  part["error"] = entry.message ? nlohmann::ordered_json(*entry.message) : nlohmann::ordered_json(nullptr);
  part["id"] = PART;
  part["ready"] = ready;
  part["running"] = entry.running;
  return answer(nlohmann::ordered_json::array({part}));
}

// Only asks the run to stop and returns at once; the entry shows as running until the thread
// reaches finish. With no run there is no cancel object, and the answer is null all the same.
Answer downloads_cancel(Downloads& downloads, const std::string& part) {
  if (auto cancel = downloads.get(part).cancel) cancel->cancel();
  return answer_null();
}

}  // namespace quorvane_lib::downloads
