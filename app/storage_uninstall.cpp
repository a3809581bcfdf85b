#include "app/storage_uninstall.hpp"
#include "agent/keys.hpp"

#include <gio/gio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "app/lean_setup.hpp"
#include "app/secrets.hpp"
#include "base/paths.hpp"
#include "drafts/storage.hpp"

namespace quorvane_lib::storage_uninstall {

namespace fs = std::filesystem;
namespace storage = quorvane_drafts::storage;

namespace {

constexpr std::string_view kKeptName = "Quorvane drafts";
constexpr std::string_view kProgramName = "quorvane";
// The application id, which names the desktop's files of an install.
constexpr std::string_view kApplicationId = "org.quorvane.desktop";
// The one download the program runs; it writes into the data folder.
constexpr const char* kRuntimeDownload = "python";

bool exists_at_all(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool named_for_program(const fs::path& folder) {
  std::string name = folder.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == kProgramName;
}

bool within(const fs::path& inner, const fs::path& outer) {
  auto at = inner.begin();
  for (const auto& part : outer) {
    if (at == inner.end() || *at != part) return false;
    ++at;
  }
  return true;
}

// Moves `installed` to the user's trash through GIO (files/ and info/ of the
// freedesktop trash); any failure is only "not trashed".
bool move_to_trash(const fs::path& installed) {
  GFile* file = g_file_new_for_path(installed.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_object_unref(file);
  return moved;
}

// Moves the drafts and the figure list into a new kept-work folder; none when
// there is nothing to keep.
quorvane_base::Result<std::optional<fs::path>> keep_work(const fs::path& data, const fs::path& documents) {
  auto drafts = storage::draft_files(data / "drafts");
  std::error_code error;
  const bool has_figures = fs::is_regular_file(data / "figures.json", error);
  if (drafts.empty() && !has_figures) return std::optional<fs::path>{};
  fs::path folder = kept_folder(documents);
  fs::create_directories(folder, error);
  if (error) return quorvane_base::fail(error.message());
  for (const auto& draft : drafts) {
    fs::path name = draft.filename().empty() ? fs::path("a draft without a name") : draft.filename();
    if (auto moved = storage::move_file(draft, folder / name); !moved.ok()) return moved.error();
  }
  if (has_figures) {
    if (auto moved = storage::move_file(data / "figures.json", folder / "Your figures.json"); !moved.ok()) {
      return moved.error();
    }
  }
  return std::optional<fs::path>{folder};
}

// Removes the data folder. One moved elsewhere and linked back leads to the
// data itself, which goes too (removing only the link would leave it all
// behind while the answer says it is gone), unless the link leads to the
// root, the home folder or an ancestor of it: then only the link goes.
quorvane_base::Result<void> remove_data_folder(const fs::path& data, const quorvane_base::Result<fs::path>& home) {
  std::error_code error;
  if (fs::is_symlink(data, error)) {
    const fs::path real = fs::canonical(data, error);
    if (!error && fs::is_directory(real, error) && real.has_relative_path()) {
      const fs::path real_home = home.ok() ? fs::weakly_canonical(*home, error) : fs::path();
      if (!error && (real_home.empty() || !within(real_home, real))) {
        if (auto removed = storage::remove_path(real); !removed.ok()) return removed;
      }
    }
  }
  return storage::remove_path(data);
}

bool download_running(States& states) {
  std::lock_guard lock(states.downloads.mutex);
  auto entry = states.downloads.entries.find(kRuntimeDownload);
  return entry != states.downloads.entries.end() && entry->second.running;
}

// The desktop keyring, through the same store and cache as the key commands.
class ProgramKeyring : public KeyStore {
 public:
  quorvane_base::Result<void> put(const std::string& account, const std::string& value) override {
    return secrets::put(account, value);
  }
};

}  // namespace

KeyStore& keyring() {
  static ProgramKeyring program;
  return program;
}

fs::path kept_folder(const fs::path& documents) {
  fs::path folder = documents / std::string(kKeptName);
  for (unsigned counter = 2; exists_at_all(folder); ++counter) {
    folder = documents / fmt::format("{} {}", kKeptName, counter);
  }
  return folder;
}

std::optional<fs::path> installed_program(const fs::path& executable, const quorvane_base::Environment& env) {
  if (auto appimage = quorvane_base::non_empty(env, "APPIMAGE")) return fs::path(*appimage);
  // Only the executable's folder and the one above it ("quorvane/quorvane",
  // "quorvane/bin/quorvane"): deeper, it is a build inside a source tree.
  fs::path folder = executable.parent_path();
  for (int level = 0; level < 2 && folder.has_relative_path(); ++level, folder = folder.parent_path()) {
    if (named_for_program(folder)) return folder;
  }
  return std::nullopt;
}

bool trashable(const fs::path& installed, const fs::path& home) {
  const fs::path path = installed.lexically_normal();
  const fs::path own_home = home.lexically_normal();
  if (!path.is_absolute() || !own_home.is_absolute()) return false;
  if (!within(path, own_home) || path == own_home) return false;
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  const fs::path real_home = fs::canonical(own_home, error);
  if (error || !within(real, real_home) || real == real_home) return false;
  struct statvfs place {};
  if (::statvfs(real.c_str(), &place) != 0 || (place.f_flag & ST_RDONLY) != 0) return false;
  return ::access(real.parent_path().c_str(), W_OK) == 0;
}

void remove_desktop_files(const fs::path& installed) {
  const fs::path folder = installed.lexically_normal();
  if (!named_for_program(folder) || folder.parent_path().filename() != "lib") return;
  const fs::path prefix = folder.parent_path().parent_path();
  std::error_code error;
  auto remove_file = [&](const fs::path& file) {
    if (fs::is_regular_file(fs::symlink_status(file, error))) fs::remove(file, error);
  };
  const fs::path link = prefix / "bin" / kProgramName;
  if (fs::is_symlink(fs::symlink_status(link, error))) {
    const fs::path target = fs::read_symlink(link, error);
    if (!error && (link.parent_path() / target).lexically_normal() == folder / kProgramName) fs::remove(link, error);
  }
  const std::string id(kApplicationId);
  remove_file(prefix / "share/applications" / (id + ".desktop"));
  remove_file(prefix / "share/metainfo" / (id + ".metainfo.xml"));
  for (fs::directory_iterator it(prefix / "share/icons/hicolor", error), end; !error && it != end; it.increment(error)) {
    remove_file(it->path() / "apps" / (id + ".png"));
    remove_file(it->path() / "apps" / (id + ".svg"));
  }
}

Answer uninstall(States& states, const Places& places, KeyStore& keys, const Request& request) {
  if (lean_setup::busy(states.lean_setup)) return quorvane_base::fail("Lean is being set up: stop it first");
  // The download would write parts of the data folder again at once.
  if (download_running(states)) return quorvane_base::fail("Python's runtime is being downloaded: stop it first");
  states.lean_servers.clear();

  std::optional<fs::path> kept;
  if (request.keep_work) {
    if (!places.documents.ok()) return places.documents.error();
    auto moved = keep_work(places.data, *places.documents);
    if (!moved.ok()) return moved.error();
    kept = *moved;
  }
  if (auto removed = remove_data_folder(places.data, places.home); !removed.ok()) return removed.error();

  // A key whose deletion fails is named in the answer, not silently kept.
  std::vector<std::string> keys_left;
  for (const auto& account : request.accounts) {
    if (!quorvane_agent::keys::account_ok(account)) continue;
    if (!keys.put(account, "").ok()) keys_left.push_back(account);
  }

  bool trashed = false;
  if (places.executable && places.home.ok()) {
    auto installed = installed_program(*places.executable, places.environment);
    if (installed && trashable(*installed, *places.home)) trashed = move_to_trash(*installed);
    if (trashed) remove_desktop_files(*installed);
  }

  nlohmann::ordered_json answer_value;
  answer_value["kept"] = kept ? nlohmann::ordered_json(kept->string()) : nlohmann::ordered_json(nullptr);
  answer_value["trashed"] = trashed;
  answer_value["keysLeft"] = keys_left;
  return answer(answer_value);
}

Answer storage_uninstall(States& states, KeyStore& keys, bool keep_work, std::vector<std::string> accounts) {
  auto data = lean_setup::app_data();
  if (!data.ok()) return data.error();
  auto env = quorvane_base::process_environment();
  std::optional<fs::path> executable;
  std::error_code error;
  if (auto self = fs::read_symlink("/proc/self/exe", error); !error) executable = self;
  Places places{*data, quorvane_base::documents_dir(env), quorvane_base::home_dir(env), executable, env};
  return uninstall(states, places, keys, Request{keep_work, std::move(accounts)});
}

}  // namespace quorvane_lib::storage_uninstall
