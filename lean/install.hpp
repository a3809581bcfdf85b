#pragma once
// The installer's shared vocabulary: the pinned Lean release and its archive
// per platform, the set-up steps and the units of their progress counts, the
// cancel flag of set-ups and downloads, and the installer's error with every
// text the user may see.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane_lean::install {

// The Lean release this program installs and checks with.
inline constexpr std::string_view LEAN_TAG = "v4.35.0";
// Where the Lean project publishes its release archives (no trailing "/").
inline constexpr std::string_view RELEASE_BASE = "https://github.com/leanprover/lean4/releases/download";

// The toolchain name a pack's project must ask for: "leanprover/lean4:v4.35.0".
std::string toolchain_name();

// One row of the pinned release table.
struct Pinned {
  std::string_view key;     // platform key, "linux-x86_64"
  std::string_view file;    // archive file name
  std::string_view sha256;  // 64 lower-case hex digits, as the release publishes
  std::uint64_t bytes;      // download size
};

// The archives of LEAN_TAG, one per platform.
inline constexpr std::array<Pinned, 5> PINNED{{
    {"macos-aarch64", "lean-4.35.0-darwin_aarch64.tar.zst",
     "c0c6f34f35ba1dcc5c4a5fd106fefab9eb5e8469712624dd2c868d51b63177c2", 570400000},
    {"macos-x86_64", "lean-4.35.0-darwin.tar.zst",
     "0b43be5c7ecfb36016566a41005ab62bdb04743e6bfd5837e45f796ef4750b4e", 576500000},
    {"windows-x86_64", "lean-4.35.0-windows.tar.zst",
     "893fde3f52b48c647e3edcf33844cbb61f8ef70fcd88e0536bfc83f29844081e", 622700000},
    {"linux-x86_64", "lean-4.35.0-linux.tar.zst",
     "7289597a44543246c9227b8cae501767e095ce17f6d448b95fc4a8dc97268f6d", 594500000},
    {"linux-aarch64", "lean-4.35.0-linux_aarch64.tar.zst",
     "c8f0f8a3920e839718b1343e6781fd80a3e9b1024fbcd7078eb30f54e806b028", 594900000},
}};

// One archive to fetch.
struct Fetch {
  std::string url;  // "{RELEASE_BASE}/{LEAN_TAG}/{file}"
  std::string file;
  std::string sha256;

  static Fetch pinned(const Pinned& row);
};

// The set-up's steps, in the order they run.
enum class Step : std::uint8_t { Download = 0, Unpack = 1, Copy = 2, Mathlib = 3, Reader = 4 };
// "download", "unpack", "copy", "mathlib", "reader".
std::string_view step_text(Step step);

// What a progress count counts.
enum class Unit : std::uint8_t { Bytes = 0, Files = 1, Jobs = 2 };
// "bytes", "files", "jobs".
std::string_view unit_text(Unit unit);

// A cancel flag shared by a running set-up or download and the commands that
// stop it. Once set it stays set; each run makes a new one. Waiters are woken
// at once when it is set, so a pause or a transfer in flight ends promptly.
class Cancel {
 public:
  // Sets the flag, then wakes every registered waiter.
  void cancel();
  bool is_cancelled() const;

  // Registers `wake`, called once from the cancelling thread when the flag is
  // set (while the registry's lock is held, so it must only hand the news on).
  // Register first, then test the flag: a cancel that falls in between is not
  // missed. Answers a ticket for `forget`.
  std::uint64_t add_waiter(std::function<void()> wake);
  // Drops a waiter; after it returns, its `wake` is not running and will not run.
  void forget(std::uint64_t ticket);

 private:
  std::atomic<bool> flag_{false};
  std::mutex mutex_;  // guards waiters_ and next_ticket_
  std::map<std::uint64_t, std::function<void()>> waiters_;
  std::uint64_t next_ticket_ = 1;
};

// The installer's error. Its text() is what the user sees.
struct InstallError {
  enum class Kind : std::uint8_t { Cancelled, NoArchive, Download, Digest, Unpack, Io, Message, Process };

  Kind kind = Kind::Message;
  // By kind: NoArchive {key}; Download {address, reason}; Digest {file,
  // found, expected}; Unpack {file, reason}; Io {context} with `error`;
  // Message {text}; Process {command, how it ended, last lines}.
  std::string first;
  std::string second;
  std::string third;
  std::error_code error;

  static InstallError cancelled();
  static InstallError no_archive(std::string key);
  static InstallError download(std::string address, std::string reason);
  static InstallError digest(std::string file, std::string found, std::string expected);
  static InstallError unpack(std::string file, std::string reason);
  static InstallError io(std::string context, std::error_code error);
  static InstallError message(std::string text);
  static InstallError process(std::string command, std::string ended, std::string last_lines);

  std::string text() const;
};

// A system error told to the user: "the disk is full ({})" when no space is
// left on the device, else the system's own words.
std::string describe_io_error(const std::error_code& error);

}  // namespace quorvane_lean::install
