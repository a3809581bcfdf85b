#include "drafts/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/json.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_drafts {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using quorvane_base::Error;
using quorvane_base::fail;

namespace {

constexpr std::string_view kHistoryPrefix = "history/";
constexpr std::string_view kMdSuffix = ".md";
constexpr std::string_view kBundleSuffix = ".kvd";
constexpr int kMegabytes = 4;
// zlib's own default level. libzip's default for deflate is the slowest
// level 9, which makes a save of a large bundle several times slower for a
// bundle one or two per cent smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

// ---- text ----

// Decodes the code point at `i` and advances past it; negative when the
// bytes there are not well-formed UTF-8.
UChar32 next_code_point(std::string_view text, std::int64_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  return c;
}

bool is_white(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

bool has_white(std::string_view text) {
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(text.size());) {
    if (is_white(next_code_point(text, i))) return true;
  }
  return false;
}

std::string_view trim_white(std::string_view text, bool front, bool back) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(text.size());) {
    const auto start = static_cast<std::size_t>(i);
    if (!is_white(next_code_point(text, i))) {
      begin = std::min(begin, start);
      end = static_cast<std::size_t>(i);
    }
  }
  if (begin >= end) return {};
  if (!front) begin = 0;
  if (!back) end = text.size();
  return text.substr(begin, end - begin);
}

std::string lower_case(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  // Full Unicode mappings: some characters outside ASCII lower-case into
  // ASCII letters (KELVIN SIGN to "k"), which the slug keeps.
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

bool is_ascii_alnum(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

const json* member_of(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> non_negative(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

json parse_or_null(std::string_view text) {
  auto parsed = quorvane_base::parse_json(text);
  return parsed ? std::move(parsed).value() : json();
}

std::string too_large(std::string_view name) {
  return fmt::format("{} is larger than {} MB", name, kMegabytes);
}

// A name is quoted whole up to 64 bytes; a longer one by its start and its
// length, so that a hostile name of 65,535 bytes does not become the message.
std::string unsafe_name(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) {
    return fmt::format("the bundle has an entry with an unsafe name: {:?}", name);
  }
  std::size_t cut = kShown;
  // The cut falls at the start of a character, never inside one.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("the bundle has an entry with an unsafe name: {:?}… ({} bytes)",
                     name.substr(0, cut), name.size());
}

// ---- the zip layer ----

std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

// A zip_error_t that is finalised when it goes.
struct ZipError {
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  std::string text() { return zip_error_text(&error); }
  zip_error_t error;
};

// What a reader is told when libzip cannot read a bundle, in this program's
// words and naming the member when one was being read: libzip's own
// ("Zip archive inconsistent", "Invalid argument") say neither what nor
// where. A bundle that needs a password is "the bundle is encrypted", one
// whose compression libzip was built without is not damaged but "uses a
// compression this program cannot read", a failure of the operating system
// keeps its message, and everything else is "the bundle is damaged: …".
std::string bundle_failure(zip_error_t* error, std::string_view member = {}) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
    return "the bundle is encrypted";
  }
  if (zip_error_system_type(error) == ZIP_ET_SYS &&
      (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_TELL) &&
      zip_error_code_system(error) != 0) {
    return quorvane_base::errno_text(zip_error_code_system(error));
  }
  const std::string who = member.empty() ? std::string("the bundle") : std::string(member);
  switch (code) {
    case ZIP_ER_COMPNOTSUPP:
      return fmt::format("{} uses a compression this program cannot read", who);
    case ZIP_ER_MULTIDISK:
      return "the bundle is split over several files, which this program cannot read";
    case ZIP_ER_MEMORY:
      return fmt::format("there is not enough memory to read {}", who);
    case ZIP_ER_NOZIP:
      return "the bundle is damaged: it is not a zip archive";
    case ZIP_ER_INCONS:
      return member.empty() ? "the bundle is damaged: its table of contents does not match its entries"
                            : fmt::format("the bundle is damaged: {} does not match the table of contents", member);
    case ZIP_ER_CRC:
      return fmt::format("the bundle is damaged: {} does not match its checksum", who);
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return fmt::format("the bundle is damaged: the compressed data of {} is broken", who);
    case ZIP_ER_EOF:
      return fmt::format("the bundle is damaged: {} ends early", who);
    default:
      return member.empty() ? std::string("the bundle is damaged")
                            : fmt::format("the bundle is damaged: {} cannot be read", member);
  }
}

// A member that should be text and is not UTF-8.
std::string not_utf8(std::string_view member) { return fmt::format("{} is not UTF-8 text", member); }

// libzip 1.7 fills two tables of zip_open_from_source on its first call
// without a lock. A thread that finds one filled and the other not yet takes
// a writable source for a read-only one, and building a bundle in memory then
// fails with "Read-only archive". Every use of libzip here first passes
// through this one call, which fills the tables before any other thread can
// look at them.
void prepare_libzip() {
  static std::once_flag once;
  std::call_once(once, [] {
    ZipError error;
    zip_source_t* empty = zip_source_buffer_create(nullptr, 0, 0, &error.error);
    if (empty == nullptr) return;
    zip_t* archive = zip_open_from_source(empty, ZIP_RDONLY, &error.error);
    if (archive != nullptr) {
      zip_discard(archive);
    } else {
      zip_source_free(empty);
    }
  });
}

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// MS-DOS date and time fields of a moment in UTC; the zip format cannot hold
// a year outside 1980 to 2107, so such a moment becomes 1980-01-01 00:00:00.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(
    std::chrono::system_clock::time_point moment) {
  constexpr std::pair<std::uint16_t, std::uint16_t> kEpoch{(1 << 5) | 1, 0};
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (::gmtime_r(&time, &utc) == nullptr) return kEpoch;
  const int year = utc.tm_year + 1900;
  if (year < 1980 || year > 2107) return kEpoch;
  const auto date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  const auto clock =
      static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return {date, clock};
}

// ---- saving ----

std::int64_t whole_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

const Member* find_member(const Members& members, std::string_view name) {
  for (const auto& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

bool is_history_name(std::string_view name) {
  return is_member_name(name) && name.starts_with(kHistoryPrefix);
}

std::string history_name(std::uint64_t number) {
  return fmt::format("{}{}{}", kHistoryPrefix, number, kMdSuffix);
}

// The number for the history member of this save: the previous "modified",
// or one more than the largest number when that is larger. A hand-made
// bundle may already hold the largest 64-bit number; then the largest number
// not taken is used instead of wrapping round onto a taken name.
std::uint64_t next_history_number(const Members& members, std::uint64_t modified) {
  std::set<std::string_view> names;
  bool any = false;
  std::uint64_t largest = 0;
  for (const auto& member : members) {
    names.insert(member.name);
    if (!is_history_name(member.name)) continue;
    largest = any ? std::max(largest, history_number(member.name)) : history_number(member.name);
    any = true;
  }
  std::uint64_t number = modified;
  if (any) {
    const std::uint64_t after =
        largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1;
    number = std::max(modified, after);
  }
  // At most 64 members are ever read, so this stops within 64 steps.
  while (number > 0 && names.contains(history_name(number))) --number;
  return number;
}

void trim_history(Members& members) {
  std::vector<std::pair<std::uint64_t, std::string>> history;
  for (const auto& member : members) {
    if (is_history_name(member.name))
      history.emplace_back(history_number(member.name), member.name);
  }
  if (history.size() <= kMaxHistory) return;
  std::stable_sort(history.begin(), history.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::set<std::string> dropped;
  for (std::size_t i = 0; i < history.size() - kMaxHistory; ++i) dropped.insert(history[i].second);
  std::erase_if(members, [&](const Member& member) { return dropped.contains(member.name); });
}

// What every reader of a bundle accepts, checked before writing so the store
// never writes a bundle it could not read back.
Result<void> check_written_limits(const Members& members) {
  if (members.size() > kMaxMembers) {
    return fail(fmt::format("a bundle holds at most {} entries", kMaxMembers));
  }
  for (const auto& member : members) {
    if (member.bytes.size() > kMaxTextBytes) return fail(too_large(member.name));
  }
  return {};
}

Result<void> check_save_sizes(const SaveRequest& request) {
  const auto message = [] { return fmt::format("a draft holds at most {} MB", kMegabytes); };
  if (request.source.size() > kMaxTextBytes) return fail(message());
  if (request.transcript && request.transcript->size() > kMaxTextBytes) return fail(message());
  return {};
}

// The save's change to a member list: a new record, the text, the
// transcript, "original.md" on the reader's first edit of an assistant's
// draft, a history member when the text changed, and the history trimmed.
// Members the store does not know stay as they are.
Result<Members> apply_save(Members members, const SaveRequest& request, std::string_view id,
                           std::int64_t now) {
  const Member* meta = find_member(members, "meta.json");
  const json previous = meta != nullptr ? parse_or_null(meta->bytes) : json();
  std::optional<Member> previous_lesson;
  if (const Member* lesson = find_member(members, "lesson.md")) previous_lesson = *lesson;
  const std::string* previous_text = previous_lesson ? &previous_lesson->bytes : nullptr;

  json created = now;
  if (auto stored = non_negative(member_of(previous, "created"))) created = *stored;

  json author;
  if (request.author && !request.author->is_null()) {
    author = *request.author;
  } else if (!previous.is_null()) {
    if (const json* stored = member_of(previous, "author")) author = *stored;
  } else {
    author = json{{"kind", "reader"}};
  }

  json record = json::object();
  record["format"] = std::string(kFormat);
  record["title"] = title_of(request.source, id);
  record["created"] = created;
  record["modified"] = now;
  record["author"] = author;

  json edited;
  if (const json* stored = member_of(previous, "edited")) edited = *stored;
  if (request.edited_by == "reader") {
    edited = json{{"at", now}, {"by", "reader"}};
    const json* kind = member_of(author, "kind");
    if (kind != nullptr && kind->is_string() && *kind == "assistant" &&
        find_member(members, "original.md") == nullptr && previous_text) {
      members.push_back({"original.md", *previous_text, previous_lesson->entry});
    }
  }
  if (!edited.is_null()) record["edited"] = edited;

  if (previous_text && *previous_text != request.source) {
    const std::uint64_t modified = non_negative(member_of(previous, "modified")).value_or(0);
    members.push_back({history_name(next_history_number(members, modified)), *previous_text,
                       previous_lesson->entry});
  }
  trim_history(members);

  set_member(members, "lesson.md", request.source);
  set_member(members, "meta.json", pretty_json(record));
  if (request.transcript) set_member(members, "transcript.json", *request.transcript);
  if (auto limits = check_written_limits(members); !limits) return limits.error();
  return members;
}

// Saves of one draft from two callers at once (the editor and the
// assistant) would each read the old bundle, and the later rename would drop
// the other's change. One lock per bundle path keeps read, change and write
// together; the table is process-wide because the store itself keeps no
// state between commands.
class BundleLocks {
 public:
  class Held {
   public:
    Held(BundleLocks& table, std::string key) : table_(table), key_(std::move(key)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { table_.release(key_); }

   private:
    BundleLocks& table_;
    std::string key_;
  };

  Held acquire(const fs::path& bundle) {
    std::string key = bundle.lexically_normal().string();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(key); });
    held_.insert(key);
    return Held(*this, std::move(key));
  }

 private:
  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    released_.notify_all();
  }

  std::mutex mutex_;  // guards held_
  std::condition_variable released_;
  std::set<std::string> held_;  // bundle paths being saved right now
};

BundleLocks& bundle_locks() {
  // Never destroyed: a save may still run on another thread at exit.
  static auto* locks = new BundleLocks;
  return *locks;
}

std::string random_name_part() {
  std::array<unsigned char, 8> noise{};
  std::size_t filled = 0;
  while (filled < noise.size()) {
    const ssize_t got = ::getrandom(noise.data() + filled, noise.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // O_EXCL still keeps the name unique; the noise only avoids retries.
      auto clock =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      for (auto& byte : noise) {
        byte = static_cast<unsigned char>(clock);
        clock >>= 8;
      }
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string text;
  for (unsigned char byte : noise) text += fmt::format("{:02x}", byte);
  return text;
}

Error write_error(const fs::path& path, int errnum) {
  return fail(
      fmt::format("Could not write {}: {}.", path.string(), quorvane_base::errno_text(errnum)));
}

Result<void> sync_folder(const fs::path& folder) {
  quorvane_base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(quorvane_base::errno_text(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return fail(quorvane_base::errno_text(errno));
  }
  return {};
}

// Creates `path` holding `bytes`, whole or not at all, and never over an
// existing entry: the bytes go to a unique sibling, are flushed, and are
// renamed into place only when the name is still free. Answers false when
// the name was taken.
Result<bool> create_exclusively(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.parent_path();
  fs::path temporary;
  quorvane_base::UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    temporary = folder / (path.filename().string() + "." + random_name_part() + ".part");
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return write_error(path, errno);
  }
  if (!fd) return write_error(path, EEXIST);
  struct Unlink {
    const fs::path& file;
    bool keep = false;
    ~Unlink() {
      if (!keep) ::unlink(file.c_str());
    }
  } cleanup{temporary};

  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return write_error(path, errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return write_error(path, errno);
  if (::close(fd.release()) != 0) return write_error(path, errno);

  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return write_error(path, errno);
    // A file system without RENAME_NOREPLACE: link() fails on an existing
    // name just the same.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return write_error(path, errno);
    }
  } else {
    cleanup.keep = true;
  }
  if (auto synced = sync_folder(folder); !synced) {
    return fail(fmt::format("{} was written, but its folder could not be flushed to disk: {}.",
                            path.string(), synced.message()));
  }
  return true;
}

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Result<fs::path> checked_path(const fs::path& data_folder, std::string_view id) {
  if (!is_id(id)) return fail(fmt::format("not a draft id: {}", id));
  auto folder = dir(data_folder);
  if (!folder) return folder.error();
  return *folder / (std::string(id) + std::string(kBundleSuffix));
}

}  // namespace

// ---- names and folders ----

Result<fs::path> dir(const fs::path& data_folder) {
  const fs::path folder = data_folder / "drafts";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(error.message());
  return folder;
}

void remove_leftovers(const fs::path& data_folder) {
  quorvane_base::remove_leftover_parts(data_folder);
  quorvane_base::remove_leftover_parts(data_folder / "drafts");
}

bool is_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  if (id.front() == '-' || id.back() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

Result<fs::path> path_in(const fs::path& folder, std::string_view id) {
  if (!is_id(id)) return fail(fmt::format("not a draft id: {}", id));
  return folder / (std::string(id) + std::string(kBundleSuffix));
}

bool is_member_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kFixed = {
      "lesson.md", "meta.json", "transcript.json", "references.json", "original.md"};
  if (std::find(kFixed.begin(), kFixed.end(), name) != kFixed.end()) return true;
  if (name.size() <= kHistoryPrefix.size() + kMdSuffix.size()) return false;
  if (!name.starts_with(kHistoryPrefix) || !name.ends_with(kMdSuffix)) return false;
  const auto digits =
      name.substr(kHistoryPrefix.size(), name.size() - kHistoryPrefix.size() - kMdSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t history_number(std::string_view name) {
  if (name.starts_with(kHistoryPrefix)) name.remove_prefix(kHistoryPrefix.size());
  if (name.ends_with(kMdSuffix)) name.remove_suffix(kMdSuffix.size());
  if (name.empty()) return 0;
  std::uint64_t number = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (kMax - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}

bool is_utf8(std::string_view bytes) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    if ((static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) & 0x80) == 0) {
      ++i;
      continue;
    }
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

// ---- reading bundles ----

struct Archive::Impl {
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
  zip_t* archive = nullptr;
  std::size_t entries = 0;
  std::vector<std::string> names;                          // file entries, first of each name
  std::unordered_map<std::string, zip_uint64_t> index_of;  // name -> its first entry
  // Every local header agrees with the directory and no member's data runs
  // into the directory, so compressed bytes may be copied as they are.
  bool headers_agree = false;
};

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<quorvane_base::UniqueFd> open_regular(const fs::path& path) {
  // O_NONBLOCK keeps open() itself from waiting for a writer of a pipe.
  quorvane_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(quorvane_base::errno_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(quorvane_base::errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(quorvane_base::errno_text(errno));
  }
  return fd;
}

namespace {

// A zip handle over the open file `fd`, which it takes.
Result<zip_t*> open_zip(quorvane_base::UniqueFd fd, int flags) {
  FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) return fail(quorvane_base::errno_text(errno));
  fd.release();
  ZipError error;
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error.error);
  if (source == nullptr) {
    std::fclose(stream);
    return fail(bundle_failure(&error.error));
  }
  zip_t* archive = zip_open_from_source(source, flags, &error.error);
  if (archive == nullptr) {
    zip_source_free(source);
    return fail(bundle_failure(&error.error));
  }
  return archive;
}

}  // namespace

Result<Archive> Archive::open(const fs::path& path, bool to_copy_from) {
  prepare_libzip();
  auto opened = open_regular(path);
  if (!opened) return opened.error();
  auto impl = std::make_unique<Impl>();
  if (to_copy_from) {
    // libzip's consistency check reads every local header. A directory that
    // gives a member more compressed bytes than it has (past the end of the
    // file, or into the next member) fails it; such a bundle still reads, as
    // the deflated data ends first, but its members are deflated anew when
    // it is rewritten instead of copied with what does not belong to them.
    quorvane_base::UniqueFd copy(::fcntl(opened->get(), F_DUPFD_CLOEXEC, 0));
    if (copy) {
      auto checked = open_zip(std::move(copy), ZIP_RDONLY | ZIP_CHECKCONS);
      if (checked) {
        impl->archive = *checked;
        impl->headers_agree = true;
      }
    }
  }
  if (impl->archive == nullptr) {
    auto archive = open_zip(std::move(*opened), ZIP_RDONLY);
    if (!archive) return archive.error();
    impl->archive = *archive;
  }
  const zip_int64_t count = zip_get_num_entries(impl->archive, 0);
  if (count < 0) return fail(bundle_failure(zip_get_error(impl->archive)));
  impl->entries = static_cast<std::size_t>(count);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(impl->archive, i, ZIP_FL_ENC_GUESS);
    if (raw == nullptr) return fail(bundle_failure(zip_get_error(impl->archive)));
    std::string_view name(raw);
    // Nothing is ever unpacked to disk, but the members are carried into new
    // bundles and exports; a name that could escape a folder marks the
    // bundle as made to do harm, and a name longer than other zip programs
    // take would make every bundle a save writes from it unreadable to them.
    if (name.size() > kMaxNameBytes) return fail(unsafe_name(name));
    const bool folder = name.ends_with('/');
    if (folder) name.remove_suffix(1);
    if (!quorvane_base::is_safe_relative_name(name)) return fail(unsafe_name(raw));
    if (folder) continue;
    // Two entries of one name: the first wins, in every reader.
    if (impl->index_of.emplace(std::string(name), i).second) impl->names.emplace_back(name);
  }
  return Archive(std::move(impl));
}

std::size_t Archive::entry_count() const { return impl_->entries; }

std::optional<std::uint64_t> Archive::entry_of(std::string_view name) const {
  const auto found = impl_->index_of.find(std::string(name));
  if (found == impl_->index_of.end()) return std::nullopt;
  return found->second;
}

bool Archive::is_deflated(std::uint64_t entry) const {
  if (!impl_->headers_agree) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, entry, 0, &stat) != 0) return false;
  return (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_DEFLATE &&
         ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method == ZIP_EM_NONE);
}

std::vector<std::string> Archive::file_names() const { return impl_->names; }

Result<std::optional<Archive::Start>> Archive::read_start(
    std::string_view name, std::size_t piece, const std::function<bool(std::string_view)>& enough) {
  const auto found = impl_->index_of.find(std::string(name));
  if (found == impl_->index_of.end()) return std::optional<Start>();
  std::unique_ptr<zip_file_t, ZipFileCloser> file(
      zip_fopen_index(impl_->archive, found->second, 0));
  if (!file) return fail(bundle_failure(zip_get_error(impl_->archive), name));
  // The cap is checked as the bytes come: a member that inflates to
  // gigabytes costs no more than 4 MiB and one byte.
  Start start{std::string(), false};
  std::string& bytes = start.bytes;
  while (bytes.size() <= kMaxTextBytes) {
    const std::size_t before = bytes.size();
    const std::size_t want = std::min(piece, kMaxTextBytes + 1 - before);
    bytes.resize(before + want);
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + before, want);
    if (got < 0) return fail(bundle_failure(zip_file_get_error(file.get()), name));
    bytes.resize(before + static_cast<std::size_t>(got));
    // Only a read that answers nothing has passed the member's end and its
    // CRC check: libzip answers the bytes it has before reporting a fault.
    if (got == 0) {
      start.whole = true;
      break;
    }
    if (static_cast<std::size_t>(got) == want && enough && enough(bytes)) break;
  }
  if (bytes.size() > kMaxTextBytes) return fail(too_large(name));
  return std::optional<Start>(std::move(start));
}

Result<std::optional<std::string>> Archive::read(std::string_view name, bool text) {
  auto start = read_start(name, std::size_t{64} << 10, nullptr);
  if (!start) return start.error();
  if (!start->has_value()) return std::optional<std::string>();
  std::string& bytes = (*start)->bytes;
  if (text && !is_utf8(bytes)) return fail(not_utf8(name));
  return std::optional<std::string>(std::move(bytes));
}

std::optional<std::uint64_t> Archive::declared_size(std::uint64_t entry) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, entry, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  return stat.size;
}

Result<std::optional<std::string>> read_member(Archive& archive, std::string_view name) {
  return archive.read(name, true);
}

Result<std::optional<std::string>> read_member_bytes(Archive& archive, std::string_view name) {
  return archive.read(name, false);
}

Result<Unpacked> unpack(Archive& archive) {
  auto lesson = read_member(archive, "lesson.md");
  if (!lesson) return lesson.error();
  if (!lesson->has_value()) return fail("the bundle has no lesson.md");
  auto meta = read_member(archive, "meta.json");
  if (!meta) return meta.error();
  Unpacked unpacked{std::move(**lesson), json()};
  if (meta->has_value()) unpacked.meta = parse_or_null(**meta);
  return unpacked;
}

Result<Unpacked> unpack(const fs::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return archive.error();
  return unpack(*archive);
}

Result<Bundle> read_bundle(const fs::path& path) {
  auto archive = Archive::open(path, /*to_copy_from=*/true);
  if (!archive) return archive.error();
  if (archive->entry_count() > kMaxMembers) {
    return fail(fmt::format("a bundle holds at most {} entries", kMaxMembers));
  }
  Members members;
  for (auto& name : archive->file_names()) {
    auto bytes = archive->read(name, is_member_name(name));
    if (!bytes) return bytes.error();
    const auto entry = archive->entry_of(name);
    members.push_back({std::move(name), std::move(**bytes), entry});
  }
  return Bundle{std::move(*archive), std::move(members)};
}

Result<Members> read_members(const fs::path& path) {
  auto bundle = read_bundle(path);
  if (!bundle) return bundle.error();
  return std::move(bundle->members);
}

// ---- writing bundles ----

namespace {

// The bundle's bytes, each member deflated from its bytes or, with a source,
// copied compressed when it is an unchanged deflated entry of that source.
Result<std::string> build_zip(const Members& members, std::chrono::system_clock::time_point moment,
                              zip_t* source_archive, const Archive* source) {
  ZipError error;
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error.error);
  if (target == nullptr) return fail(error.text());
  struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
  };
  std::unique_ptr<zip_source_t, SourceFree> owned_target(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) return fail(error.text());
  // The archive holds the target from here; keep it for reading the bytes.
  zip_source_keep(target);
  const auto [dos_date, dos_time] = dos_date_time(moment);
  static constexpr char kEmpty[] = "";
  for (const auto& member : members) {
    // Deflating is most of a save's work: an unchanged member that is
    // already deflated is copied as it is compressed (its CRC was checked
    // when it was read).
    const bool copied = source != nullptr && member.entry && source->is_deflated(*member.entry);
    zip_source_t* data;
    if (copied) {
      data = zip_source_zip(archive, source_archive, *member.entry, ZIP_FL_COMPRESSED, 0, -1);
    } else {
      data = zip_source_buffer(archive, member.bytes.empty() ? kEmpty : member.bytes.data(),
                               member.bytes.size(), 0);
    }
    const zip_int64_t index =
        data == nullptr ? -1 : zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (data != nullptr) zip_source_free(data);
      std::string text = zip_error_text(zip_get_error(archive));
      zip_discard(archive);
      return fail(text);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if ((!copied && zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0) ||
        zip_file_set_dostime(archive, at, dos_time, dos_date, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(0100644) << 16) != 0) {
      std::string text = zip_error_text(zip_get_error(archive));
      zip_discard(archive);
      return fail(text);
    }
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_error_text(zip_get_error(archive));
    zip_discard(archive);
    return fail(text);
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) {
    return fail(zip_error_text(zip_source_error(target)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const zip_int64_t got = zip_source_read(target, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      std::string text = zip_error_text(zip_source_error(target));
      zip_source_close(target);
      return fail(got == 0 ? std::string("the zip writer's output ended early") : text);
    }
    filled += static_cast<std::size_t>(got);
  }
  zip_source_close(target);
  return bytes;
}

}  // namespace

Result<std::string> zip_members(const Members& members,
                                std::chrono::system_clock::time_point moment, Archive* source) {
  prepare_libzip();
  if (source != nullptr) {
    auto copied = build_zip(members, moment, source->impl_->archive, source);
    if (copied) return copied;
    // A member's compressed bytes could not be copied (the file changed
    // since it was read, or its directory deceived the header check). Every
    // member was read whole and its CRC checked, so the bundle is written
    // anew from those bytes.
  }
  return build_zip(members, moment, nullptr, nullptr);
}

void set_member(Members& members, std::string_view name, std::string bytes) {
  std::erase_if(members, [&](const Member& member) { return member.name == name; });
  members.push_back({std::string(name), std::move(bytes)});
}

std::string pretty_json(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

// ---- titles, ids and bibliography ----

std::string clean_title(std::string_view text) {
  const std::string_view trimmed = trim_white(text, true, true);
  if (trimmed.empty() || !trimmed.ends_with('}')) return std::string(trimmed);
  const std::size_t label = trimmed.rfind("{#");
  if (label == std::string_view::npos) return std::string(trimmed);
  if (has_white(trimmed.substr(label))) return std::string(trimmed);
  return std::string(trim_white(trimmed.substr(0, label), false, true));
}

std::string title_of(std::string_view text, std::string_view fallback) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("# ")) {
      std::string title = clean_title(line.substr(2));
      return title.empty() ? std::string(fallback) : title;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::string(fallback);
}

std::string slug(std::string_view title) {
  const std::string lower = lower_case(title);
  std::string stem;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(lower.size());) {
    const UChar32 c = next_code_point(lower, i);
    if (is_ascii_alnum(c)) {
      stem.push_back(static_cast<char>(c));
    } else if (!stem.empty() && stem.back() != '-') {
      stem.push_back('-');
    }
    if (stem.size() >= kMaxStemChars) break;
  }
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  return stem.empty() ? "draft" : stem;
}

std::string free_id(const fs::path& folder, std::string_view stem) {
  std::string candidate(stem);
  for (std::uint64_t counter = 2; entry_exists(folder / (candidate + std::string(kBundleSuffix)));
       ++counter) {
    candidate = fmt::format("{}-{}", stem, counter);
  }
  return candidate;
}

json reference_list(const json& value) {
  json kept = json::array();
  if (!value.is_array()) return kept;
  for (const auto& item : value) {
    const json* id = member_of(item, "id");
    if (id == nullptr || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= kMaxIdBytes) kept.push_back(item);
  }
  return kept;
}

// ---- saving ----

Result<std::string> write_new_bundle(const fs::path& folder, std::string_view stem, Members start,
                                     const SaveRequest& request,
                                     std::chrono::system_clock::time_point now, Archive* source) {
  if (auto sizes = check_save_sizes(request); !sizes) return sizes.error();
  const std::int64_t seconds = whole_seconds(now);
  while (true) {
    std::string id = free_id(folder, stem);
    if (!is_id(id)) return fail(fmt::format("not a draft id: {}", id));
    auto members = apply_save(start, request, id, seconds);
    if (!members) return members.error();
    auto bytes = zip_members(*members, now, source);
    if (!bytes) return bytes.error();
    auto created = create_exclusively(folder / (id + std::string(kBundleSuffix)), *bytes);
    if (!created) return created.error();
    // Taken since free_id looked: free_id now sees it and moves on.
    if (*created) return id;
  }
}

Result<std::string> write_bundle(const fs::path& folder, const SaveRequest& request,
                                 std::chrono::system_clock::time_point now) {
  if (auto sizes = check_save_sizes(request); !sizes) return sizes.error();
  if (!request.id) {
    return write_new_bundle(folder, slug(title_of(request.source, "draft")), {}, request, now);
  }
  auto path = path_in(folder, *request.id);
  if (!path) return path.error();
  const std::int64_t seconds = whole_seconds(now);
  const auto held = bundle_locks().acquire(*path);
  // Another program may create the bundle between the look and the write;
  // then the save starts again from what it wrote.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const bool exists = entry_exists(*path);
    std::optional<Bundle> previous;
    if (exists) {
      auto read = read_bundle(*path);
      if (!read) return read.error();
      previous.emplace(std::move(*read));
    }
    auto members = apply_save(previous ? std::move(previous->members) : Members(), request,
                              *request.id, seconds);
    if (!members) return members.error();
    auto bytes = zip_members(*members, now, previous ? &previous->archive : nullptr);
    if (!bytes) return bytes.error();
    if (exists) {
      if (auto written = quorvane_base::write_file_atomically(*path, *bytes); !written) {
        return written.error();
      }
      return *request.id;
    }
    auto created = create_exclusively(*path, *bytes);
    if (!created) return created.error();
    if (*created) return *request.id;
  }
  return write_error(*path, EEXIST);
}

// ---- commands ----

namespace {

// The listing reads of a bundle only what a row shows. A bundle without a
// "lesson.md", or whose directory gives it more than 4 MiB, is not listed;
// the record is read whole (null when missing or not JSON).
Result<json> listed_record(Archive& archive) {
  const auto lesson = archive.entry_of("lesson.md");
  if (!lesson) return fail("the bundle has no lesson.md");
  const auto size = archive.declared_size(*lesson);
  if (size && *size > kMaxTextBytes) return fail(too_large("lesson.md"));
  auto meta = read_member(archive, "meta.json");
  if (!meta) return meta.error();
  return meta->has_value() ? parse_or_null(**meta) : json();
}

// The title of a lesson whose record has none: its first "# " line. The lesson
// is inflated a few kilobytes at a time and reading stops once a heading
// line is whole, so a long lesson costs no more than its start; the bytes up
// to there must be UTF-8.
Result<std::string> listed_title(Archive& archive, std::string_view fallback) {
  constexpr std::size_t kPiece = std::size_t{4} << 10;
  std::size_t line_start = 0;  // where the first line not yet looked at starts
  std::size_t title_end = std::string_view::npos;
  const auto has_heading = [&](std::string_view bytes) {
    while (true) {
      const std::size_t end = bytes.find('\n', line_start);
      if (end == std::string_view::npos) return false;
      if (bytes.substr(line_start, 2) == "# ") {
        title_end = end + 1;
        return true;
      }
      line_start = end + 1;
    }
  };
  auto start = archive.read_start("lesson.md", kPiece, has_heading);
  if (!start) return start.error();
  if (!start->has_value()) return fail("the bundle has no lesson.md");
  std::string_view read = (*start)->bytes;
  // A piece may end inside a character: only whole lines are checked.
  if (!(*start)->whole) read = read.substr(0, title_end);
  if (!is_utf8(read)) return fail(not_utf8("lesson.md"));
  return title_of(read, fallback);
}

}  // namespace

Result<ordered_json> drafts_list(const fs::path& data_folder) {
  auto folder = dir(data_folder);
  if (!folder) return folder.error();
  struct Row {
    std::string id;
    std::string title;
    std::uint64_t modified;
    std::string author;
  };
  std::vector<Row> rows;
  std::error_code error;
  fs::directory_iterator entries(*folder, error);
  if (error) return fail(error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    if (!is_utf8(name) || !name.ends_with(kBundleSuffix)) continue;
    const std::string stem = name.substr(0, name.size() - kBundleSuffix.size());
    if (!is_id(stem)) continue;
    auto archive = Archive::open(entries->path());
    if (!archive) continue;
    auto meta = listed_record(*archive);
    if (!meta) continue;
    Row row{stem, "", non_negative(member_of(*meta, "modified")).value_or(0), "reader"};
    const json* title = member_of(*meta, "title");
    if (title != nullptr && title->is_string()) {
      row.title = clean_title(title->get_ref<const std::string&>());
    } else {
      auto lesson_title = listed_title(*archive, stem);
      if (!lesson_title) continue;
      row.title = std::move(*lesson_title);
    }
    const json* author = member_of(*meta, "author");
    const json* kind = author != nullptr ? member_of(*author, "kind") : nullptr;
    if (kind != nullptr && kind->is_string()) row.author = kind->get<std::string>();
    rows.push_back(std::move(row));
  }
  // Every bundle is read before the cut, so the newest are never missing.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.modified > b.modified; });
  if (rows.size() > kMaxListRows) rows.resize(kMaxListRows);
  ordered_json answer = ordered_json::array();
  for (auto& row : rows) {
    answer.push_back(ordered_json{{"id", std::move(row.id)},
                                  {"title", std::move(row.title)},
                                  {"modified", row.modified},
                                  {"author", std::move(row.author)}});
  }
  return answer;
}

Result<ordered_json> draft_read(const fs::path& data_folder, std::string_view id) {
  auto path = checked_path(data_folder, id);
  if (!path) return path.error();
  auto archive = Archive::open(*path);
  if (!archive) return archive.error();
  auto unpacked = unpack(*archive);
  if (!unpacked) return unpacked.error();
  auto references = read_member(*archive, "references.json");
  if (!references) return references.error();
  json list = json::array();
  if (references->has_value()) list = reference_list(parse_or_null(**references));
  return ordered_json{{"id", std::string(id)},
                      {"source", std::move(unpacked->lesson)},
                      {"meta", ordered_json(unpacked->meta)},
                      {"references", ordered_json(list)}};
}

Result<ordered_json> draft_save(const fs::path& data_folder, const SaveRequest& request) {
  if (request.id && !is_id(*request.id))
    return fail(fmt::format("not a draft id: {}", *request.id));
  auto folder = dir(data_folder);
  if (!folder) return folder.error();
  auto id = write_bundle(*folder, request);
  if (!id) return id.error();
  return ordered_json(std::move(*id));
}

Result<ordered_json> draft_delete(const fs::path& data_folder, std::string_view id) {
  auto path = checked_path(data_folder, id);
  if (!path) return path.error();
  const auto held = bundle_locks().acquire(*path);
  if (::unlink(path->c_str()) != 0) return fail(quorvane_base::errno_text(errno));
  return ordered_json();
}

Result<ordered_json> draft_versions(const fs::path& data_folder, std::string_view id) {
  auto path = checked_path(data_folder, id);
  if (!path) return path.error();
  auto members = read_members(*path);
  if (!members) return members.error();
  std::vector<const Member*> history;
  const Member* original = nullptr;
  for (const auto& member : *members) {
    if (is_history_name(member.name)) history.push_back(&member);
    if (member.name == "original.md") original = &member;
  }
  std::stable_sort(history.begin(), history.end(), [](const Member* a, const Member* b) {
    return history_number(a->name) > history_number(b->name);
  });
  ordered_json answer = ordered_json::array();
  if (original != nullptr) {
    answer.push_back(ordered_json{{"name", "original"}, {"saved", 0}, {"source", original->bytes}});
  }
  for (const Member* member : history) {
    answer.push_back(ordered_json{{"name", member->name},
                                  {"saved", history_number(member->name)},
                                  {"source", member->bytes}});
  }
  return answer;
}

Result<ordered_json> draft_references_save(const fs::path& data_folder, std::string_view id,
                                           const json& references) {
  if (!is_id(id)) return fail(fmt::format("not a draft id: {}", id));
  std::string text = pretty_json(reference_list(references));
  if (text.size() > kMaxTextBytes) {
    return fail(fmt::format("a bibliography holds at most {} MB", kMegabytes));
  }
  auto path = checked_path(data_folder, id);
  if (!path) return path.error();
  const auto held = bundle_locks().acquire(*path);
  auto bundle = read_bundle(*path);
  if (!bundle) return bundle.error();
  set_member(bundle->members, "references.json", std::move(text));
  if (auto limits = check_written_limits(bundle->members); !limits) return limits.error();
  auto bytes = zip_members(bundle->members, std::chrono::system_clock::now(), &bundle->archive);
  if (!bytes) return bytes.error();
  if (auto written = quorvane_base::write_file_atomically(*path, *bytes); !written) {
    return written.error();
  }
  return ordered_json();
}

}  // namespace quorvane_drafts
