/*
 * Installs, lists, switches and removes plug-ins that live as folders on disk. An installation
 * fills a staging folder, from a copied tree or a written manifest, lets the caller's Prepare add
 * to it, and hands it to commit_staged, which renames it into place. The public operations that
 * install, switch or uninstall take the folder's lock first, and the methods ending in "_locked"
 * rely on the caller holding it. Listing takes no lock and reads the disk afresh on each call.
 */
#include "plugins/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.hpp"
#include "base/unique_fd.hpp"
#include "plugins/record_sinks.hpp"
#include "plugins/unicode_text.hpp"

namespace quorvane_plugins {

namespace records {

// Lets struct_sink read a State: `name` goes into the error for a value that is not an object, and
// the field's factory gives the reader a sink that writes straight into `disabled`.
template <>
struct Kind<registry::State> {
  static constexpr std::string_view name = "struct State";
  static const std::vector<Field<registry::State>>& fields() {
    static const std::vector<Field<registry::State>> list{
        {"disabled", "", false, [](registry::State& s) { return strings_sink(s.disabled); }},
    };
    return list;
  }
};

}  // namespace records

namespace registry {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

// Compared with the whole name at every level, for files and folders alike: "src/venv" is left
// out, "venv2" is copied. Leaving ".venv" out also keeps that name free in the staging folder for
// the environment commit_staged moves in.
constexpr std::array<std::string_view, 7> SKIPPED{".git",        "venv",         ".venv",       ".lake",
                                                  ".DS_Store",   "__pycache__",  "node_modules"};

quorvane_base::Error system_error(const std::error_code& error) { return fail(error.message()); }

// One lock per plug-ins folder: two switches rewriting "state.json", or two
// installations of one id sharing ".{id}.part", would otherwise lose one
// another's work. Recursive: an entry's installation takes the folder's
// own steps under the same lock.
std::recursive_mutex& folder_lock(const fs::path& folder) {
  static std::mutex guard;  // guards `locks`
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> locks;
  std::error_code ignored;
  // Resolved so that two spellings of one folder, such as "/data/plugins" and "/data/./plugins",
  // share one lock. When resolving fails the result is empty and the textually normalised path is
  // the key.
  fs::path key = fs::weakly_canonical(folder, ignored);
  if (key.empty()) key = folder.lexically_normal();
  // Held for the lookup only, not while a caller waits for its folder's mutex. Entries are never
  // erased, so the returned reference stays good as long as the map.
  std::lock_guard lock(guard);
  auto& slot = locks[key.string()];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

// Ids become folder names, so a separator must not pass, and the ban on a leading "." rules out
// ".." as well as names like ".abc.part". "lean-4.x" passes; "Abc", "a/b" and "" do not.
bool id_plain(std::string_view id) {
  return !id.empty() && !id.starts_with('.') && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// A dangling link counts as existing, since its name is taken. A lookup that fails reads as
// absent.
bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Forgets that an id was switched off, so a later installation of the same id starts enabled. The
// caller holds the lock, as this reads and rewrites "state.json".
Result<void> remove_id(const fs::path& folder, std::string_view id) {
  State state = read_state(folder);
  std::erase(state.disabled, std::string(id));
  return write_state(folder, state);
}

}  // namespace

namespace {

// One regular file, opened without following links: a link swapped in after
// the folder was listed is refused, not followed. `size` is counted before
// anything is written.
Result<void> copy_file(const fs::path& from, const fs::path& to, CopyCounters& counters) {
  quorvane_base::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  const bool readable = in.get() >= 0 && ::fstat(in.get(), &info) == 0;
  // An unreadable file uses up a place too, and the limits are tested before its error is
  // reported. Both limits are inclusive: file 20000 passes, file 20001 fails.
  counters.files += 1;
  counters.bytes += readable ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (counters.files > MAX_FILES || counters.bytes > MAX_BYTES) {
    return fail(fmt::format("a plugin of more than {} files or {} MB", MAX_FILES, 500));
  }
  if (!readable) return fail(std::strerror(errno));
  // The name may have been replaced since the listing, by a folder for example; that is passed
  // over without an error.
  if (!S_ISREG(info.st_mode)) return {};
  // O_EXCL demands a new name, which holds because the staging folder is emptied before a copy.
  // The source's permission bits are passed on, so scripts stay executable, less what the
  // process's umask removes.
  quorvane_base::UniqueFd out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) return fail(std::strerror(errno));
  // In the kernel where it can (no copy through this process), else by hand.
  off_t left = info.st_size;
  while (left > 0) {
    // With null offsets the call advances both descriptors' own positions, so a short copy simply
    // continues: of 100 bytes with 60 moved, the next round asks for 40. The read and write loop
    // below relies on the same positions to pick up where the kernel stopped.
    const ssize_t moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<std::size_t>(left), 0);
    if (moved > 0) {
      left -= moved;
      continue;
    }
    // Zero means the source ended before its recorded size, as when it was shortened meanwhile;
    // the loop must stop here or it would never end.
    if (moved == 0) break;
    if (errno == EINTR) continue;
    // These four codes mean that the kernel cannot copy between these two files, so the bytes go
    // through the buffer instead. Other codes are real failures.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(std::strerror(errno));
    char buffer[1 << 16];
    while (true) {
      const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(std::strerror(errno));
      if (got == 0) break;
      // A write may take less than it was given: if 40000 of 65536 bytes go out, the next round
      // writes the other 25536 from offset 40000.
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail(std::strerror(errno));
        done += put;
      }
    }
    break;
  }
  // Closed by hand because close can report a late write error. Releasing the descriptor first
  // keeps UniqueFd from closing it a second time.
  if (::close(out.release()) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace

// Works depth first, passing the same `counters` down so that the limits cover the whole tree. The
// first failure ends the copy and leaves the partial target behind; install_folder_locked removes
// it.
Result<void> copy_tree(const fs::path& source, const fs::path& target, CopyCounters& counters) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return system_error(error);
  fs::directory_iterator it(source, error);
  if (error) return fail(fmt::format("{}: {}", source.string(), error.message()));
  struct Listed {
    std::string name;
    fs::file_type type;
  };
  std::vector<Listed> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = it->path().filename().native();
    if (std::find(SKIPPED.begin(), SKIPPED.end(), name) != SKIPPED.end()) continue;
    // The listing's own type where the file system gives one: no stat per entry.
    std::error_code type_error;
    fs::file_type type = fs::file_type::unknown;
    // Links must be tested first: is_directory and is_regular_file follow them, so a link to a
    // folder would otherwise be entered and copied.
    if (it->is_symlink(type_error)) {
      type = fs::file_type::symlink;
    } else if (it->is_directory(type_error)) {
      type = fs::file_type::directory;
    } else if (it->is_regular_file(type_error)) {
      type = fs::file_type::regular;
    }
    if (type_error) return system_error(type_error);
    entries.push_back(Listed{std::move(name), type});
  }
  // Byte order of the names: the copy stops at the same file every time.
  std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    if (entry.type == fs::file_type::regular) {
      if (auto copied = copy_file(source / entry.name, target / entry.name, counters); !copied.ok()) return copied;
    } else if (entry.type == fs::file_type::directory) {
      if (auto copied = copy_tree(source / entry.name, target / entry.name, counters); !copied.ok()) return copied;
    }
    // Links are never followed; pipes, sockets and devices are no plug-in's.
  }
  return {};
}

// The moves are renames inside `folder`, so no contents are copied. For "abc", the old "abc"
// becomes ".abc.old", the staging folder becomes "abc", and ".abc.old" is deleted. The caller must
// hold the folder's lock.
Result<void> commit_staged(const fs::path& folder, std::string_view id, const fs::path& staging) {
  const fs::path target = folder / std::string(id);
  const fs::path aside = folder / fmt::format(".{}.old", id);
  std::error_code error;
  // A folder left aside by a crash: it is the installation when the new one
  // never arrived, else it is stale.
  if (exists_no_follow(aside)) {
    if (!exists_no_follow(target)) {
      fs::rename(aside, target, error);
      if (error) return system_error(error);
    } else {
      remove_quietly(aside);
    }
  }
  // Looked up only after the recovery above, which may just have put the target back.
  const bool replacing = exists_no_follow(target);
  bool venv_carried = false;
  if (replacing) {
    // The Python environment stays with the plug-in: it may have taken
    // minutes to make.
    if (fs::symlink_status(target / ".venv", error).type() == fs::file_type::directory) {
      fs::rename(target / ".venv", staging / ".venv", error);
      // A failed move does not stop the installation; the flag records whether the environment has
      // to go back if a later rename fails.
      venv_carried = !error;
    }
    error.clear();
    fs::rename(target, aside, error);
    if (error) {
      if (venv_carried) fs::rename(staging / ".venv", target / ".venv", error);
      return system_error(error);
    }
  }
  fs::rename(staging, target, error);
  if (error) {
    // The undo steps report into `ignored`, so the caller learns why the new folder could not be
    // moved in. The old folder has to return first, because the environment moves back into it.
    const auto failure = error;
    if (replacing) {
      std::error_code ignored;
      fs::rename(aside, target, ignored);
      if (venv_carried) fs::rename(staging / ".venv", target / ".venv", ignored);
    }
    return system_error(failure);
  }
  // The new plug-in is already in place, so a failed removal is not an error; the next commit of
  // this id clears what remains.
  if (replacing) remove_quietly(aside);
  return {};
}

State read_state(const fs::path& folder) {
  std::ifstream in(folder / STATE_FILE, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  State state;
  // A failed read may have filled part of `state`, so a fresh empty one is returned instead.
  if (!records::Reader::read(text, records::struct_sink(state)).ok()) return {};
  return state;
}

std::string state_text(const State& state) {
  nlohmann::ordered_json value;
  value["disabled"] = state.disabled;
  return pretty_file_text(value);
}

Result<void> write_state(const fs::path& folder, const State& state) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return system_error(error);
  // Atomic: a torn "state.json" would read as empty and switch every
  // plug-in back on.
  return quorvane_base::write_file_atomically(folder / STATE_FILE, state_text(state));
}

// The id is checked before it is joined to the folder, because uninstall deletes the resulting
// path with everything in it. A folder without a manifest file counts as not installed.
std::optional<fs::path> Registry::dir_of(std::string_view id) const {
  if (!id_plain(id)) return std::nullopt;
  fs::path dir = folder_ / std::string(id);
  std::error_code error;
  if (!fs::is_regular_file(dir / MANIFEST_FILE, error)) return std::nullopt;
  return dir;
}

std::vector<InstalledPlugin> Registry::installed() const {
  const State state = read_state(folder_);
  std::vector<InstalledPlugin> list;
  for (auto& found : discover({folder_})) {
    const std::string name = found.dir.filename().string();
    // Staging folders and folders set aside by commit_staged begin with "." and are not plug-ins
    // of their own.
    if (name.starts_with('.')) continue;
    InstalledPlugin plugin;
    if (found.manifest) {
      plugin.id = found.manifest->id;
      plugin.enabled =
          std::find(state.disabled.begin(), state.disabled.end(), plugin.id) == state.disabled.end();
      plugin.licence = found.licence;
      // Moved last, since the id above is read from the same manifest.
      plugin.manifest = std::move(found.manifest);
    } else {
      // A plug-in whose manifest did not load is still listed, with its error and `enabled` left
      // false. A folder name can hold arbitrary bytes, so invalid UTF-8 is replaced before it is
      // used as text.
      plugin.id = replace_invalid_utf8(name);
      plugin.error = std::move(found.error);
    }
    list.push_back(std::move(plugin));
  }
  return list;
}

// Names keep the order in which they are first met: a plug-in asking for a and b followed by one
// asking for b and c gives a, b, c.
std::vector<std::string> Registry::python_packages() const {
  std::vector<std::string> names;
  for (const auto& plugin : installed()) {
    if (!plugin.enabled || !plugin.manifest || !plugin.manifest->python) continue;
    for (const auto& name : plugin.manifest->python->packages) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

void Registry::remove_leftovers() const { quorvane_base::remove_leftover_parts(folder_); }

Result<void> Registry::set_enabled(std::string_view id, bool enabled) {
  std::lock_guard lock(folder_lock(folder_));
  if (!dir_of(id)) return fail(fmt::format("{} is not installed", id));
  State state = read_state(folder_);
  // Erasing first keeps an id from being listed twice when it is switched off again; it then moves
  // to the end, so [a, b] becomes [b, a] after switching off a. Being absent from the list means
  // enabled.
  std::erase(state.disabled, std::string(id));
  if (!enabled) state.disabled.emplace_back(id);
  return write_state(folder_, state);
}

Result<void> Registry::uninstall(std::string_view id) {
  std::lock_guard lock(folder_lock(folder_));
  const auto dir = dir_of(id);
  if (!dir) return fail(fmt::format("{} is not installed", id));
  std::error_code error;
  // The folder goes before the record: when the removal fails, "state.json" is left as it was.
  fs::remove_all(*dir, error);
  if (error) return system_error(error);
  return remove_id(folder_, id);
}

// The first source present wins: a bundled folder, then an inline manifest, then a git address
// with a revision. The lock is held throughout, `prepare` included, so other changes to this
// plug-ins folder wait until it finishes.
Result<void> Registry::install_entry(const Entry& entry, const fs::path& resource_plugins, const Prepare& prepare) {
  std::lock_guard lock(folder_lock(folder_));
  const Source& source = entry.source;
  if (source.bundled) {
    // Checked again here: an entry need not come from a checked catalogue.
    if (!bundled_name_ok(*source.bundled)) return fail(fmt::format("{}: a bundled folder is a plain name", entry.id));
    auto manifest = install_folder_locked(resource_plugins / *source.bundled, prepare);
    if (!manifest.ok()) return manifest.error();
    if (manifest->id != entry.id) return fail(fmt::format("{}: the bundled folder holds {}", entry.id, manifest->id));
    return {};
  }
  if (source.manifest) return install_manifest_locked(*source.manifest, prepare);
  if (!source.git || !source.rev) return fail(fmt::format("{} has nothing to install", entry.name));
  // The manifest made here gets no exemption: install_manifest_locked validates it like an inline
  // one. The revision serves both as the plug-in's version and as the library's pinned revision.
  Manifest made;
  made.id = entry.id;
  made.name = entry.name;
  made.version = *source.rev;
  made.licence = entry.licence;
  made.description = entry.description;
  made.quorvane = "0.1";
  made.lean.push_back(LeanLib{entry.name, *source.git, *source.rev, "", "", source.modules});
  made.dependencies = entry.brings;
  return install_manifest_locked(made, prepare);
}

Result<Manifest> Registry::install_folder(const fs::path& source) {
  std::lock_guard lock(folder_lock(folder_));
  return install_folder_locked(source);
}

Result<Manifest> Registry::install_folder_locked(const fs::path& source, const Prepare& prepare) {
  // Read before copying to learn the id that names the staging folder, and to refuse a bad source
  // before anything is written.
  auto manifest = Manifest::load(source);
  if (!manifest.ok()) return manifest.error();
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return system_error(error);
  const fs::path staging = folder_ / fmt::format(".{}.part", manifest->id);
  // What an interrupted installation left here would make copy_file fail, as it creates only new
  // files.
  remove_quietly(staging);
  CopyCounters counters;
  if (auto copied = copy_tree(source, staging, counters); !copied.ok()) {
    remove_quietly(staging);
    return copied.error();
  }
  // The folder may have changed since it was read: what is installed is the
  // copy, so the copy's manifest is the one that must pass.
  auto copied = Manifest::load(staging);
  if (!copied.ok()) {
    remove_quietly(staging);
    return copied.error();
  }
  if (copied->id != manifest->id) {
    remove_quietly(staging);
    return fail(fmt::format("{}: the folder changed while it was copied; its manifest now says {}", manifest->id,
                            copied->id));
  }
  // Runs after the copy's manifest has passed and before the commit, so whatever it adds moves
  // into place together with the plug-in. An empty Prepare is skipped.
  if (prepare) {
    if (auto prepared = prepare(staging); !prepared.ok()) {
      remove_quietly(staging);
      return prepared.error();
    }
  }
  if (auto committed = commit_staged(folder_, copied->id, staging); !committed.ok()) return committed.error();
  return std::move(*copied);
}

Result<void> Registry::install_manifest(const Manifest& manifest) {
  std::lock_guard lock(folder_lock(folder_));
  return install_manifest_locked(manifest);
}

Result<void> Registry::install_manifest_locked(const Manifest& manifest, const Prepare& prepare) {
  // Validated before the id is used in a path. The installed folder then holds the manifest file
  // and whatever `prepare` adds.
  if (auto valid = Manifest::validate(manifest); !valid.ok()) return valid;
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return system_error(error);
  const fs::path staging = folder_ / fmt::format(".{}.part", manifest.id);
  remove_quietly(staging);
  fs::create_directory(staging, error);
  if (error) return system_error(error);
  std::string text;
  // The JSON library reports errors by exception; they are turned into a failed Result like the
  // other failures here.
  try {
    text = pretty_file_text(to_ordered_json(manifest));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto written = quorvane_base::write_file_atomically(staging / MANIFEST_FILE, text); !written.ok()) {
    remove_quietly(staging);
    return written;
  }
  if (prepare) {
    if (auto prepared = prepare(staging); !prepared.ok()) {
      remove_quietly(staging);
      return prepared;
    }
  }
  return commit_staged(folder_, manifest.id, staging);
}

}  // namespace registry
}  // namespace quorvane_plugins
