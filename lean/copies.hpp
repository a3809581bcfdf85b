#pragma once
// Copy records: the program keeps working copies of two Lake projects it
// carries among its resources (a lesson pack's project and the reader's
// project). Beside each copy lies ".quorvane-copied.json", naming every copied
// file with its SHA-256 and, once Lake has finished in the copy, a digest of
// the copied files Lake reads. From it the installer decides what to copy,
// what to remove and whether Lake must run again, without hashing the copy.
//
// Nothing here keeps state or takes a lock; every operation works on the
// folders it is given, on the caller's thread. Failures are the system's
// errors, handed back unchanged.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane_lean::copies {

// The record's file name, directly inside the copied folder.
inline constexpr std::string_view RECORD_NAME = ".quorvane-copied.json";

// A value or the system error that kept it from being made.
template <class T>
class IoResult {
 public:
  IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  IoResult(std::error_code error) : state_(std::in_place_index<1>, error) {}
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  std::error_code error() const { return std::get<1>(state_); }

 private:
  std::variant<T, std::error_code> state_;
};

// Which of the two copied projects a folder is.
enum class Kind { Pack, Reader };

// Whether Lake reads the file `name` (relative, "/"-joined): for the pack only
// its toolchain pin and manifest; for the reader every Lean source and both
// lakefiles as well.
bool lake_reads(Kind kind, std::string_view name);
// Whether Lake's output is in the folder: Mathlib built (pack) or the reader
// tool present (reader).
bool lake_made(Kind kind, const std::filesystem::path& folder);

// Relative file name to its SHA-256 as 64 lower-case hex digits, in byte order
// of the names.
using Files = std::map<std::string, std::string>;

// 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The copied files of a folder, sorted by bytes: the kind's fixed top-level
// names present as files (links to files count), then every file whose
// extension is one of the kind's, at any depth. Hidden names (leading ".") are
// neither listed nor entered; links and devices inside the walk are skipped.
IoResult<std::vector<std::string>> listing(const std::filesystem::path& folder, Kind kind);
// The listed files with the hash of each.
IoResult<Files> hashes(const std::filesystem::path& folder, Kind kind);
// One SHA-256 over "{name}\0{hash}\n" of every entry Lake reads, in order.
std::string digest(const Files& files, Kind kind);

// The copy record of one folder.
struct Record {
  Files files;
  std::optional<std::string> ran_on;  // digest when Lake last finished here

  // The stored record; none when it is missing, damaged, or names a file that
  // is not a plain relative path inside the folder.
  static std::optional<Record> read(const std::filesystem::path& folder);
  // The stored record, else one made from the folder's present files (counted
  // as built when Lake's output is there), else an empty one.
  static IoResult<Record> of(const std::filesystem::path& folder, Kind kind);
  // Writes the record through "{RECORD_NAME}.writing" and one rename.
  std::error_code write(const std::filesystem::path& folder) const;

  // The record's text: two-space indent, no final line feed.
  std::string text() const;

  bool operator==(const Record&) const = default;
};

// What bringing a copy in step with its source takes.
struct Changes {
  std::vector<std::string> changed;  // source files to copy (again)
  std::vector<std::string> gone;     // recorded files the source no longer has
  bool rerun = false;                // Lake must run (again) in the copy

  bool operator==(const Changes&) const = default;
};

// Compares the source's files with the copy's record (the copy's own files are
// only tested for existence).
IoResult<Changes> compare(const std::filesystem::path& source, const std::filesystem::path& copy, Kind kind);

// Names for a message: "a", "a and b", "a, b and c", "a, b, c and 2 more".
std::string named(const std::vector<std::string>& names);

// How replace_file makes its write durable.
enum class Flush {
  each,   // the file and its folder are flushed to disk before it returns
  later,  // the caller flushes the whole file system once (many files in a row)
};

// Replaces `target` with `bytes` through the sibling "{folder}/{sibling}": the
// bytes are written there, then renamed over the target, so the target is
// never seen half written. A stale sibling is replaced, never followed.
std::error_code replace_file(const std::filesystem::path& target, const std::string& sibling, std::string_view bytes,
                             Flush flush = Flush::each);

}  // namespace quorvane_lean::copies
