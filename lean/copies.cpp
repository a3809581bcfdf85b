/*
 * Finds out which files of a copied folder are out of date and whether its Lake step has to run
 * again. A folder's files are listed and hashed, and a digest is taken over those that Lake reads.
 * A JSON record in the copy holds the hashes and the digest of the last run; comparing the source
 * with that record gives the changed files, the vanished ones and the need to rerun. Records are
 * written through a temporary file and a rename, so a reader finds either the old or the new one
 * whole.
 */
#include "lean/copies.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/posix.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"
#include "lean/setup.hpp"
#include "lean/text.hpp"

namespace quorvane_lean::copies {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> PACK_FIXED = {"lakefile.toml", "lakefile.lean", "lake-manifest.json",
                                                        "lean-toolchain", "quorvane-notation.json"};
constexpr std::array<std::string_view, 4> READER_FIXED = {"lakefile.toml", "lakefile.lean", "lake-manifest.json",
                                                          "lean-toolchain"};

std::vector<std::string_view> fixed_names(Kind kind) {
  if (kind == Kind::Pack) return {PACK_FIXED.begin(), PACK_FIXED.end()};
  return {READER_FIXED.begin(), READER_FIXED.end()};
}

// Only the part after the last dot counts, and case matters: "a.b.lean" is listed, "A.LEAN" is
// not.
bool listed_extension(Kind kind, std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == "lean" || (kind == Kind::Reader && extension == "json");
}

using quorvane_base::last_error;

// The whole file, read through its descriptor so the system's error is kept.
IoResult<std::string> read_whole(const fs::path& file) {
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_error();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The file's hash, read in pieces.
IoResult<std::string> hash_file(const fs::path& file) {
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_error();
  quorvane_base::Sha256 hasher;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return quorvane_base::hex_lower(hasher.finish());
    hasher.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

// Follows links, unlike the folder walk in `listing`, so a fixed file may be a link to a regular
// file. A failed stat counts as no file.
bool is_regular_file_followed(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The replace handler puts a substitute character for bytes that are not UTF-8, where the default
// one would throw.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Decides which files enter the digest, and so which edits force a rerun. For a pack only the
// toolchain and the manifest do: an edited lakefile.lean there is reported as changed without
// changing the digest.
bool lake_reads(Kind kind, std::string_view name) {
  if (name == "lean-toolchain" || name == "lake-manifest.json") return true;
  if (kind == Kind::Pack) return false;
  if (name == "lakefile.toml" || name == "lakefile.lean") return true;
  return name.size() > 4 && name.ends_with(".lean");
}

bool lake_made(Kind kind, const fs::path& folder) {
  if (kind == Kind::Pack) return setup::mathlib_ready(folder);
  struct stat info {};
  return ::stat((folder / ".lake" / "build" / "bin" / "quorvane-steps").c_str(), &info) == 0;
}

std::string sha256_hex(std::string_view bytes) { return quorvane_base::sha256_hex(bytes); }

// Takes the fixed names present at the top first, then walks the tree with an explicit stack,
// where the empty string stands for `folder` itself. A system error during the walk ends it with
// that error, so a partial list is never mistaken for a full one.
IoResult<std::vector<std::string>> listing(const fs::path& folder, Kind kind) {
  const auto fixed = fixed_names(kind);
  std::vector<std::string> names;
  for (auto name : fixed) {
    if (is_regular_file_followed(folder / name)) names.emplace_back(name);
  }
  std::vector<std::string> stack{std::string()};
  while (!stack.empty()) {
    const std::string relative = std::move(stack.back());
    stack.pop_back();
    const fs::path here = relative.empty() ? folder : folder / relative;
    DIR* dir = ::opendir(here.c_str());
    if (dir == nullptr) return last_error();
    struct Closer {
      DIR* dir;
      ~Closer() { ::closedir(dir); }
    } closer{dir};
    const int dir_fd = ::dirfd(dir);
    for (;;) {
      // A null from readdir means either the end or a failure; only an errno cleared beforehand
      // tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) return last_error();
        break;
      }
      const std::string raw = entry->d_name;
      // Besides hidden files this drops "." and "..", which would make the walk endless, and the
      // build output under ".lake".
      if (raw.empty() || raw.front() == '.') continue;
      const std::string name = text::valid_utf8(raw);
      // A backslash could never stand in a record (records refuse it), so a
      // file named with one would make every later record unreadable.
      if (name.find('\\') != std::string::npos) continue;
      struct stat info {};
      if (::fstatat(dir_fd, raw.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
      const std::string path = relative.empty() ? name : relative + "/" + name;
      // Links were not followed by the fstatat, so they match neither branch and cannot lead the
      // walk in circles.
      if (S_ISREG(info.st_mode)) {
        // Already added above; without this a top-level lakefile.lean would be listed twice. One
        // in a subfolder is an ordinary .lean file.
        if (relative.empty() && std::find(fixed.begin(), fixed.end(), name) != fixed.end()) continue;
        if (listed_extension(kind, name)) names.push_back(path);
      } else if (S_ISDIR(info.st_mode)) {
        stack.push_back(path);
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

IoResult<Files> hashes(const fs::path& folder, Kind kind) {
  auto names = listing(folder, kind);
  if (!names) return names.error();
  Files files;
  for (auto& name : *names) {
    auto hash = hash_file(folder / name);
    if (!hash) return hash.error();
    files.emplace(std::move(name), std::move(*hash));
  }
  return files;
}

// The zero byte and the line feed keep neighbouring fields apart: without them, name "ab" with
// hash "1" would feed the same bytes as "a" with "b1". The explicit length 1 is needed because a
// plain "\0" literal would make an empty view.
std::string digest(const Files& files, Kind kind) {
  quorvane_base::Sha256 hasher;
  for (const auto& [name, hash] : files) {
    if (!lake_reads(kind, name)) continue;
    hasher.update(name);
    hasher.update(std::string_view("\0", 1));
    hasher.update(hash);
    hasher.update("\n");
  }
  return quorvane_base::hex_lower(hasher.finish());
}

// A record that is absent, unreadable or malformed gives none, on which `of` hashes the folder
// instead. `ranOn` may be missing or null, meaning no known run; another type rejects the record.
std::optional<Record> Record::read(const fs::path& folder) {
  auto bytes = read_whole(folder / RECORD_NAME);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto parsed = quorvane_base::parse_json_strict(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto files = parsed->find("files");
  if (files == parsed->end() || !files->is_object()) return std::nullopt;
  Record record;
  for (const auto& [name, hash] : files->items()) {
    if (!hash.is_string()) return std::nullopt;
    // The names become paths under the copy: one that could leave it (or is
    // not a file name at all) makes the whole record untrustworthy.
    if (!quorvane_base::is_safe_relative_name(name)) return std::nullopt;
    record.files.emplace(name, hash.get<std::string>());
  }
  if (const auto ran_on = parsed->find("ranOn"); ran_on != parsed->end()) {
    if (ran_on->is_string()) {
      record.ran_on = ran_on->get<std::string>();
    } else if (!ran_on->is_null()) {
      return std::nullopt;
    }
  }
  return record;
}

// Prefers the stored record. A folder that does not exist yet gives an empty one, so `compare`
// then reports each source file as changed.
IoResult<Record> Record::of(const fs::path& folder, Kind kind) {
  if (auto stored = read(folder)) return std::move(*stored);
  if (!is_folder(folder)) return Record{};
  auto files = hashes(folder, kind);
  if (!files) return files.error();
  Record record{std::move(*files), std::nullopt};
  // With no record to tell, existing output is taken to belong to the files as they are now.
  if (lake_made(kind, folder)) record.ran_on = digest(record.files, kind);
  return record;
}

std::string Record::text() const {
  std::string out = "{\n  \"files\": ";
  if (files.empty()) {
    out += "{},\n";
  } else {
    out += "{\n";
    std::size_t left = files.size();
    for (const auto& [name, hash] : files) {
      out += "    " + json_text(name) + ": " + json_text(hash);
      out += --left > 0 ? ",\n" : "\n";
    }
    out += "  },\n";
  }
  out += "  \"ranOn\": " + (ran_on ? json_text(*ran_on) : std::string("null")) + "\n}";
  return out;
}

std::error_code Record::write(const fs::path& folder) const {
  return replace_file(folder / RECORD_NAME, std::string(RECORD_NAME) + ".writing", text());
}

// Compares the source with the copy's record. Where one is stored, the copy's own files are only
// checked for presence, not hashed again. A missing source is an error, a missing copy is not.
IoResult<Changes> compare(const fs::path& source, const fs::path& copy, Kind kind) {
  auto fresh = hashes(source, kind);
  if (!fresh) return fresh.error();
  auto old = Record::of(copy, kind);
  if (!old) return old.error();
  Changes changes;
  for (const auto& [name, hash] : *fresh) {
    const auto recorded = old->files.find(name);
    if (recorded == old->files.end() || recorded->second != hash || !is_regular_file_followed(copy / name)) {
      changes.changed.push_back(name);
    }
  }
  for (const auto& [name, hash] : old->files) {
    if (!fresh->contains(name)) changes.gone.push_back(name);
  }
  // Independent of `changed`: in a reader, an edited extra .json file is listed there but leaves
  // the digest, and so this flag, as it was.
  changes.rerun = !lake_made(kind, copy) || !old->ran_on || *old->ran_on != digest(*fresh, kind);
  return changes;
}

// Five names a to e read "a, b, c and 2 more".
std::string named(const std::vector<std::string>& names) {
  switch (names.size()) {
    case 0:
      return "";
    case 1:
      return names[0];
    case 2:
      return names[0] + " and " + names[1];
    case 3:
      return names[0] + ", " + names[1] + " and " + names[2];
    default:
      return names[0] + ", " + names[1] + ", " + names[2] + " and " + std::to_string(names.size() - 3) + " more";
  }
}

// Writes `bytes` to a sibling and renames it over `target`. It lies in the same folder because a
// rename cannot cross file systems.
std::error_code replace_file(const fs::path& target, const std::string& sibling, std::string_view bytes,
                             Flush flush) {
  const fs::path folder = target.parent_path();
  const fs::path temporary = folder / sibling;
  // A stale sibling (a crash mid-write) is removed rather than opened: it may
  // even be a link planted to redirect the write.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return last_error();
  quorvane_base::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return last_error();
  auto failed = [&] {
    // Taken first, since the close and unlink that follow may overwrite errno.
    const std::error_code error = last_error();
    fd.reset();
    ::unlink(temporary.c_str());
    return error;
  };
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on incomplete data.
  if (flush == Flush::each && ::fsync(fd.get()) != 0) return failed();
  // Closed by hand because a close can still report a failed write; `release` keeps the descriptor
  // from being closed twice.
  if (::close(fd.release()) != 0) return failed();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed();
  if (flush == Flush::later) return {};
  quorvane_base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename stands either way; a folder that cannot be flushed is as
  // durable as that file system gets.
  if (dir) (void)::fsync(dir.get());
  return {};
}

}  // namespace quorvane_lean::copies
