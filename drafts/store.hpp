#pragma once
// The draft store: every lesson draft is one zip bundle "{id}.kvd" in the data
// folder's "drafts", holding "lesson.md", "meta.json", "transcript.json",
// "references.json", "original.md" and up to 20 "history/{n}.md". The store
// keeps nothing in memory: each command opens, reads and, when it writes,
// rewrites the whole bundle through a temporary sibling and a rename.
//
// Bundles are read with care: every entry name must be a plain relative name,
// at most 64 entries are read as a whole, every member read stops after 4 MiB,
// and of two entries with one name the first wins, in every reader.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_drafts {

using quorvane_base::Result;

// 4 MiB: the lesson text, the transcript and every member read or written.
inline constexpr std::size_t kMaxTextBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxMembers = 64;
inline constexpr std::size_t kMaxHistory = 20;
inline constexpr std::size_t kMaxListRows = 500;
inline constexpr std::size_t kMaxIdBytes = 80;
// The longest entry name read: other zip programs refuse longer ones, so a
// bundle carrying one could not be read elsewhere after a save.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxStemChars = 60;
inline constexpr std::string_view kFormat = "quorvane-lesson/1";

// One member of a bundle. The members the store knows hold UTF-8 text; any
// other file member is carried through a save as the bytes it holds.
struct Member {
  std::string name;
  std::string bytes;
  // The entry of the bundle it was read from that holds exactly these
  // bytes, so a rewrite can copy them compressed instead of deflating them
  // again; none for new bytes.
  std::optional<std::uint64_t> entry = std::nullopt;
};
using Members = std::vector<Member>;

// ---- names and folders ----

// "drafts" in the data folder, created with every missing parent; fails with
// the operating system's message.
Result<std::filesystem::path> dir(const std::filesystem::path& data_folder);
// Removes what interrupted writes of an earlier run left beside the data
// folder's stores (the figure list, the drafts): temporary siblings old
// enough to be no other instance's write in progress. Run once at start.
void remove_leftovers(const std::filesystem::path& data_folder);
// 1 to 80 bytes of "-", "a"-"z", "0"-"9", neither starting nor ending with "-".
bool is_id(std::string_view id);
// "{id}.kvd" in the folder, or "not a draft id: {}".
Result<std::filesystem::path> path_in(const std::filesystem::path& folder, std::string_view id);
// The member names the store reads and writes: "lesson.md", "meta.json",
// "transcript.json", "references.json", "original.md", "history/{digits}.md".
bool is_member_name(std::string_view name);
// A "history/{n}.md" member's number; 0 when it does not fit in 64 bits.
std::uint64_t history_number(std::string_view name);
// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view bytes);
// Opens a file for reading, refusing anything but a regular file with "not a
// regular file" (a named pipe in the drafts folder would otherwise block
// the listing for good); other failures are the operating system's message.
Result<quorvane_base::UniqueFd> open_regular(const std::filesystem::path& path);

// ---- reading bundles ----

// A bundle opened for reading. Opening checks every entry name (no absolute
// name, no "." or ".." component) and indexes the names, the first entry of
// a name winning; folder entries are counted but never read.
class Archive {
 public:
  // Fails with the operating system's message, "the bundle is damaged:
  // {reason}", "the bundle is encrypted", or "the bundle has an entry with an
  // unsafe name: {}" (a name that could leave a folder, or one longer than
  // 255 bytes).
  // `to_copy_from`: the bundle is read to be rewritten, so libzip also checks
  // that its local headers agree with its directory (see is_deflated).
  static Result<Archive> open(const std::filesystem::path& path, bool to_copy_from = false);
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // Entries in the zip directory, folder entries and duplicates included.
  std::size_t entry_count() const;
  // The file entries' names in directory order, each name once.
  std::vector<std::string> file_names() const;
  // The first entry of that name, decompressed up to 4 MiB (see read_member);
  // `text` adds the UTF-8 check. Reading a member whole checks its CRC.
  Result<std::optional<std::string>> read(std::string_view name, bool text);
  // The start of the first entry of that name: inflated `piece` bytes at a
  // time until `enough` (asked after each full piece) says the bytes so far
  // suffice, the member ends, or 4 MiB + 1 byte were read. Only a member read
  // to its end has its CRC checked, and the bytes are not checked as UTF-8.
  struct Start {
    std::string bytes;
    bool whole;  // the member's end was reached
  };
  Result<std::optional<Start>> read_start(std::string_view name, std::size_t piece,
                                          const std::function<bool(std::string_view)>& enough);
  // The entry's size as the zip directory gives it, which may be a lie.
  std::optional<std::uint64_t> declared_size(std::uint64_t entry) const;
  // The first entry of that name, if any.
  std::optional<std::uint64_t> entry_of(std::string_view name) const;
  // Whether the entry's compressed bytes can be copied into a new bundle as
  // they are: it is deflated, and the archive was opened to be copied from
  // and passed libzip's check of its headers.
  bool is_deflated(std::uint64_t entry) const;

  struct Impl;

 private:
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Result<std::string> zip_members(const Members&, std::chrono::system_clock::time_point,
                                         Archive*);
};

// A member's text: nothing when there is no such member; fails with "{} is
// larger than {} MB", "stream did not contain valid UTF-8" or the zip
// reader's message. Never decompresses more than 4 MiB + 1 byte.
Result<std::optional<std::string>> read_member(Archive& archive, std::string_view name);
// The same without the UTF-8 check, for members the store does not know.
Result<std::optional<std::string>> read_member_bytes(Archive& archive, std::string_view name);

// What the listing and draft_read need of a bundle.
struct Unpacked {
  std::string lesson;
  nlohmann::json meta;  // null when "meta.json" is missing or not JSON
};
// Reads only "lesson.md" (required: "the bundle has no lesson.md") and
// "meta.json"; the 64-entry limit does not apply.
Result<Unpacked> unpack(Archive& archive);
Result<Unpacked> unpack(const std::filesystem::path& path);

// Every file member of the bundle in directory order, each name once: the
// known ones as checked text, the others as bytes. Fails with "a bundle holds
// at most {} entries" above 64 entries, or with the first member's failure.
Result<Members> read_members(const std::filesystem::path& path);

// The members as read_members reads them, with the open archive they came
// from (for zip_members to copy unchanged members from).
struct Bundle {
  Archive archive;
  Members members;
};
Result<Bundle> read_bundle(const std::filesystem::path& path);

// ---- writing bundles ----

// The bundle's bytes: every member deflated at zlib's default level, mode
// 0644, the moment as its MS-DOS time in UTC (1980-01-01 00:00:00 outside
// 1980 to 2107). A member with an entry of `source` that is deflated is
// copied compressed. Fails with the zip writer's message.
Result<std::string> zip_members(const Members& members,
                                std::chrono::system_clock::time_point moment,
                                Archive* source = nullptr);
// Removes every member of that name and appends one.
void set_member(Members& members, std::string_view name, std::string bytes);
// Pretty JSON as the bundle stores it: two-space indentation, keys in
// ascending order, "{}"/"[]" when empty, no trailing line feed.
std::string pretty_json(const nlohmann::json& value);

// ---- titles, ids and bibliography ----

// "Groups {#sec:groups}" gives "Groups"; trims Unicode white space.
std::string clean_title(std::string_view text);
// The cleaned rest of the first line starting "# ", or the fallback.
std::string title_of(std::string_view text, std::string_view fallback);
// A lower-case id stem of at most 60 characters; "draft" when nothing is left.
std::string slug(std::string_view title);
// The first of stem, stem-2, stem-3, ... with no "{candidate}.kvd" entry.
std::string free_id(const std::filesystem::path& folder, std::string_view stem);
// The items of a list whose "id" is a string of 1 to 80 bytes; [] otherwise.
nlohmann::json reference_list(const nlohmann::json& value);

// ---- saving ----

// What a save brings. An author or editedBy that is null counts as not given.
struct SaveRequest {
  std::optional<std::string> id;  // none: a new id derived from the title
  std::string source;
  std::optional<nlohmann::json> author;
  std::optional<std::string> transcript;
  std::optional<std::string> edited_by;
};

// Saves a draft and answers its id. The read, the change and the write of one
// bundle hold that bundle's lock, so two saves at once both land; a new
// bundle is only ever created, never put over one that appeared meanwhile.
Result<std::string> write_bundle(
    const std::filesystem::path& folder, const SaveRequest& request,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Saves `start` (members of a bundle being imported, or none) with the text
// as a new draft under the first free id from `stem`, created exclusively:
// when another writer takes that id first, the next free one is used.
// `source` is the archive `start` was read from, if any.
Result<std::string> write_new_bundle(
    const std::filesystem::path& folder, std::string_view stem, Members start,
    const SaveRequest& request,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
    Archive* source = nullptr);

// ---- commands: each takes the data folder and answers JSON or a message ----

// drafts_list: rows {id, title, modified, author}, newest first, at most 500.
Result<nlohmann::ordered_json> drafts_list(const std::filesystem::path& data_folder);
// draft_read: {id, source, meta, references}.
Result<nlohmann::ordered_json> draft_read(const std::filesystem::path& data_folder,
                                          std::string_view id);
// draft_save: the draft's id as a string.
Result<nlohmann::ordered_json> draft_save(const std::filesystem::path& data_folder,
                                          const SaveRequest& request);
// draft_delete: null.
Result<nlohmann::ordered_json> draft_delete(const std::filesystem::path& data_folder,
                                            std::string_view id);
// draft_versions: {name, saved, source} rows, the original first, then the
// history newest first.
Result<nlohmann::ordered_json> draft_versions(const std::filesystem::path& data_folder,
                                              std::string_view id);
// draft_references_save: null.
Result<nlohmann::ordered_json> draft_references_save(const std::filesystem::path& data_folder,
                                                     std::string_view id,
                                                     const nlohmann::json& references);

}  // namespace quorvane_drafts
