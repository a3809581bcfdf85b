#pragma once
// What the draft store's own files share and no caller outside drafts/ needs:
// the bundle's fixed names, the small readers of its record and its messages,
// the zip handle behind Archive, and the per-bundle save locks.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "drafts/store.hpp"
#include "drafts/zip_library.hpp"

namespace quorvane_drafts {

// The names every store file uses.
namespace fs = std::filesystem;
using json = nlohmann::json;
using quorvane_base::Error;
using quorvane_base::fail;

inline constexpr std::string_view kHistoryPrefix = "history/";
inline constexpr std::string_view kMdSuffix = ".md";
inline constexpr std::string_view kBundleSuffix = ".kvd";
inline constexpr int kMegabytes = 4;

// ---- the record and the messages ----

// The member of an object, or null when the value is no object or lacks it.
const nlohmann::json* member_of(const nlohmann::json& value, std::string_view key);
// The value as a non-negative integer, if it is one.
std::optional<std::uint64_t> non_negative(const nlohmann::json* value);
// The parsed JSON, or null when the text is not JSON.
nlohmann::json parse_or_null(std::string_view text);
// "{name} is larger than 4 MB".
std::string too_large(std::string_view name);
// "{member} is not UTF-8 text".
std::string not_utf8(std::string_view member);
// Whether anything, even a dangling link, has that name.
bool entry_exists(const std::filesystem::path& path);
// A "history/{digits}.md" name.
bool is_history_name(std::string_view name);
// What every reader of a bundle accepts, checked before writing so the store
// never writes a bundle it could not read back.
Result<void> check_written_limits(const Members& members);

// ---- the zip layer ----

std::string zip_error_text(zip_error_t* error);

// A zip_error_t that is finalised when it goes.
struct ZipError {
  ZipError() { libzip::calls().error_init(&error); }
  ~ZipError() { libzip::calls().error_fini(&error); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  std::string text() { return zip_error_text(&error); }
  zip_error_t error;
};

// Every use of libzip here first passes through this one call. It loads the
// library (answering why it could not), and then fills two tables: libzip
// 1.7 fills them on the first call of zip_open_from_source without a lock,
// and a thread that finds one filled and the other not yet takes a writable
// source for a read-only one, so that building a bundle in memory fails with
// "Read-only archive".
Result<void> prepare_libzip();

struct Archive::Impl {
  ~Impl() {
    if (archive != nullptr) libzip::calls().discard(archive);
  }
  zip_t* archive = nullptr;
  std::size_t entries = 0;
  std::vector<std::string> names;                          // file entries, first of each name
  std::unordered_map<std::string, zip_uint64_t> index_of;  // name -> its first entry
  // Every local header agrees with the directory and no member's data runs
  // into the directory, so compressed bytes may be copied as they are.
  bool headers_agree = false;
};

// ---- saving ----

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

  Held acquire(const std::filesystem::path& bundle) {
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


BundleLocks& bundle_locks();

}  // namespace quorvane_drafts
