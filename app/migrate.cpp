/*
 * Carries files over from the former name, by renaming where that is enough and by rewriting where
 * the identifier also stands in the text. `migrate` finds the places and prints what `run`
 * reports; `run` goes from the outside in, first the data folder, then what lies in it, then the
 * web view's folders. A rename or rewrite that fails is passed over without a report line, and the
 * next start tries it again.
 */
#include "app/migrate.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/atomic_file.hpp"

namespace fs = std::filesystem;

namespace quorvane_lib::migrate {

namespace {

constexpr std::string_view kFormerPrefix = "org.telbrisk.";
constexpr std::string_view kCurrentPrefix = "org.quorvane.";

// A path exists when its own metadata can be read: a dangling symbolic link
// exists too, so nothing ever replaces one.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Renames only when nothing is at `to`, atomically where the file system can
// (a plain check-then-rename could replace something made in between).
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL means the file system does not support the flag and ENOSYS that the kernel lacks the
  // call; only then is the check-then-rename below used. Other errors, such as EEXIST for a taken
  // target, answer false.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (path_exists(to)) return false;
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

bool read_text(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = buffer.str();
  return true;
}

bool valid_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace

std::optional<Places> places_from_environment() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  fs::path data_home;
  // An empty or relative XDG_DATA_HOME is ignored in favour of the default. HOME must be set even
  // when this one is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    data_home = xdg;
  } else {
    data_home = fs::path(home) / ".local" / "share";
  }
  return Places{data_home, data_home / "webkitgtk"};
}

// The whole listing is gathered before it is returned, so `run` can rename entries without
// changing a folder that is still being read.
std::vector<fs::path> list_dir(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

bool rewrite_ids(const fs::path& source, const fs::path& target) {
  std::string text;
  if (!read_text(source, text) || !valid_utf8(text)) return false;
  std::string rewritten;
  // Both prefixes are 13 bytes long, so the result has exactly the length of the text.
  rewritten.reserve(text.size());
  size_t from = 0;
  // Copies the text between matches and puts the current prefix in place of each match; `from`
  // stands just past the last match, so replaced text is not searched again.
  for (size_t at; (at = text.find(kFormerPrefix, from)) != std::string::npos;) {
    rewritten.append(text, from, at - from);
    rewritten.append(kCurrentPrefix);
    from = at + kFormerPrefix.size();
  }
  rewritten.append(text, from, std::string::npos);

  // In place, an unchanged text means there is nothing to do. A different target is written even
  // without a match, since the manifest still needs its new name.
  if (source.lexically_normal() == target.lexically_normal() && rewritten == text) return false;
  // Written through a temporary sibling: a crash halfway leaves the old
  // record whole instead of a truncated one.
  return quorvane_base::write_file_atomically(target, rewritten).ok();
}

std::vector<fs::path> find_records(const fs::path& folder, int depth) {
  std::vector<fs::path> out;
  for (const auto& entry : list_dir(folder)) {
    std::error_code ec;
    // The entry's own type: a symbolic link is neither taken nor entered,
    // so the walk never leaves the data folder.
    auto type = fs::symlink_status(entry, ec).type();
    if (ec) continue;
    std::string name = entry.filename().string();
    if (type == fs::file_type::regular && name == ".telbrisk-copied.json") {
      out.push_back(entry);
    } else if (type == fs::file_type::directory && depth > 0 &&
               (name.empty() || name.front() != '.')) {
      // Starting from a depth of 4, `run` reaches records in the data folder itself and down to
      // four levels below it; at 0 no further folder is entered.
      auto below = find_records(entry, depth - 1);
      out.insert(out.end(), below.begin(), below.end());
    }
  }
  return out;
}

std::vector<std::string> run(const Places& places) {
  std::vector<std::string> lines;
  const fs::path former = places.data_home / "org.telbrisk.desktop";
  const fs::path data = places.data_home / "org.quorvane.desktop";

  if (is_dir(former) && !path_exists(data) && rename_no_replace(former, data)) {
    lines.push_back(fmt::format("moved {} to {}", former.string(), data.string()));
  }

  // Tests the folder, not whether the move above happened, so contents left over from an earlier
  // start are handled too.
  if (is_dir(data)) {
    for (const auto& entry : list_dir(data / "drafts")) {
      if (entry.extension() != ".tbk") continue;
      fs::path target = entry;
      target.replace_extension(".kvd");
      if (!path_exists(target) && rename_no_replace(entry, target)) {
        lines.push_back(fmt::format("renamed the draft {}", target.filename().string()));
      }
    }

    const fs::path plugins = data / "plugins";
    for (const auto& entry : list_dir(plugins)) {
      std::string name = entry.filename().string();
      if (name.size() < kFormerPrefix.size() || !valid_utf8(name) ||
          name.compare(0, kFormerPrefix.size(), kFormerPrefix) != 0) {
        continue;
      }
      // "org.telbrisk.charts" becomes "org.quorvane.charts": the first 13 bytes are cut and the
      // rest is kept.
      std::string renamed = std::string(kCurrentPrefix) + name.substr(kFormerPrefix.size());
      fs::path target = plugins / renamed;
      if (!path_exists(target) && rename_no_replace(entry, target)) {
        lines.push_back(fmt::format("renamed the plugin {}", renamed));
      }
    }

    // Listed anew because the loop above may have renamed the folders.
    for (const auto& entry : list_dir(plugins)) {
      fs::path old_manifest = entry / "telbrisk-plugin.json";
      fs::path new_manifest = entry / "quorvane-plugin.json";
      if (is_file(old_manifest) && !path_exists(new_manifest) && rewrite_ids(old_manifest, new_manifest)) {
        std::error_code ec;
        // Removed only once the new manifest is written, so a failure before this point leaves the
        // old one in place.
        fs::remove(old_manifest, ec);
        lines.push_back(fmt::format("renamed the manifest of {}", entry.filename().string()));
      }
    }

    const fs::path state = plugins / "state.json";
    if (is_file(state) && rewrite_ids(state, state)) {
      lines.push_back("renamed the plugins in their on/off state");
    }

    for (const auto& record : find_records(data, 4)) {
      fs::path target = record.parent_path() / ".quorvane-copied.json";
      if (!path_exists(target) && rename_no_replace(record, target)) {
        lines.push_back(fmt::format("renamed setup's record in {}", record.parent_path().string()));
      }
    }
  }

  const std::pair<std::string_view, std::string_view> storage[] = {
      {"org.telbrisk.desktop", "org.quorvane.desktop"}, {"telbrisk", "quorvane"}};
  for (const auto& [was, now] : storage) {
    fs::path from = places.webview / was;
    fs::path to = places.webview / now;
    // When the current folder already exists, the former one stays as it is; the two are not
    // merged.
    if (is_dir(from) && !path_exists(to) && rename_no_replace(from, to)) {
      lines.push_back(fmt::format("moved the web view's storage {} to {}", was, now));
    }
  }
  return lines;
}

void migrate() {
  auto places = places_from_environment();
  if (!places) return;
  for (const auto& line : run(*places)) {
    std::fprintf(stderr, "Quorvane, formerly Telbrisk: %s\n", line.c_str());
  }
}

}  // namespace quorvane_lib::migrate
