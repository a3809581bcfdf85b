#pragma once
// The registry: the data folder's "plugins", one folder per installed
// plug-in named by its id, and "state.json", the ids switched off. Every
// installation is copied or written into a staging folder ".{id}.part" and
// moved into place only when complete; the old folder is moved aside first
// and deleted last, so a failure leaves the old plug-in installed. The
// registry keeps nothing in memory; its operations on one plug-ins folder
// run one at a time within the process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "plugins/catalogue.hpp"
#include "plugins/licence.hpp"
#include "plugins/manifest.hpp"

namespace quorvane_plugins::registry {

inline constexpr std::string_view STATE_FILE = "state.json";
// What a plug-in folder may hold at most, counted over the whole tree.
inline constexpr std::uint64_t MAX_FILES = 20000;
inline constexpr std::uint64_t MAX_BYTES = 524288000;  // 500 MiB

// The on/off record: the ids switched off, in the order they were.
struct State {
  std::vector<std::string> disabled;
};

// One installed plug-in as the registry lists it.
struct InstalledPlugin {
  std::string id;  // the manifest's id, else the folder's name
  std::optional<Manifest> manifest;
  std::optional<LicenceClass> licence;
  bool enabled = false;  // read, and not switched off
  std::optional<std::string> error;
};

// Files and bytes copied so far, shared by one whole copy.
struct CopyCounters {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Copies a plug-in folder: entries in name order; ".git", "venv", ".venv",
// ".lake", ".DS_Store", "__pycache__" and "node_modules" left out; links,
// pipes, sockets and devices never copied or followed; more than 20000 files
// or 500 MiB is "a plugin of more than 20000 files or 500 MB".
quorvane_base::Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                                      CopyCounters& counters);

// Moves `staging` into place as "{folder}/{id}", carrying the old folder's
// ".venv" across. The old folder is renamed ".{id}.old" first and removed
// last; when the new one cannot be renamed in, the old one is put back.
quorvane_base::Result<void> commit_staged(const std::filesystem::path& folder, std::string_view id,
                                          const std::filesystem::path& staging);

// "state.json", or an empty State when it is missing, unreadable or malformed.
State read_state(const std::filesystem::path& folder);
// Writes "state.json" atomically, making the folder first.
quorvane_base::Result<void> write_state(const std::filesystem::path& folder, const State& state);
// The text of "state.json".
std::string state_text(const State& state);

// Adds to a staged plug-in folder before it is moved into place (its
// wheels, say); a failure leaves nothing installed.
using Prepare = std::function<quorvane_base::Result<void>(const std::filesystem::path& staging)>;

class Registry {
 public:
  explicit Registry(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // The folder of an installed plug-in: a plain id (a-z, 0-9, "-", ".", not
  // starting with ".") whose folder holds a manifest file.
  std::optional<std::filesystem::path> dir_of(std::string_view id) const;
  // The installed plug-ins in folder-name order, staging folders left out.
  std::vector<InstalledPlugin> installed() const;
  // The Python packages of the enabled plug-ins for the page's runtime, each once.
  std::vector<std::string> python_packages() const;

  // Removes what interrupted writes of "state.json" left in the folder, once
  // old enough to be no other instance's write in progress. Run once at start.
  void remove_leftovers() const;

  quorvane_base::Result<void> set_enabled(std::string_view id, bool enabled);
  quorvane_base::Result<void> uninstall(std::string_view id);
  // A catalogue entry: its bundled folder (from `resource_plugins`), its
  // inline manifest, or a manifest made for its one git Lean library.
  quorvane_base::Result<void> install_entry(const Entry& entry, const std::filesystem::path& resource_plugins,
                                            const Prepare& prepare = {});
  // A folder the user picked: copied, the copy's manifest read again and
  // required to carry the same id, then moved into place.
  quorvane_base::Result<Manifest> install_folder(const std::filesystem::path& source);
  quorvane_base::Result<void> install_manifest(const Manifest& manifest);

 private:
  quorvane_base::Result<Manifest> install_folder_locked(const std::filesystem::path& source,
                                                        const Prepare& prepare = {});
  quorvane_base::Result<void> install_manifest_locked(const Manifest& manifest, const Prepare& prepare = {});

  std::filesystem::path folder_;
};

}  // namespace quorvane_plugins::registry
