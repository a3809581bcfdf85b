#include "lean/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/posix.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_lean::install {
namespace {

namespace fs = std::filesystem;
namespace http = quorvane_base::http;
using quorvane_base::UniqueFd;

constexpr std::size_t READ_BLOCK = std::size_t{1} << 20;

using quorvane_base::last_error;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Unicode white space in UTF-8, for trimming header texts as a Unicode-aware
// peer would.
constexpr std::array<std::string_view, 25> WHITE_SPACE{
    "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80"};

std::string_view trim(std::string_view text) {
  auto strip = [&](bool front) {
    for (std::string_view space : WHITE_SPACE) {
      if (front ? text.starts_with(space) : text.ends_with(space)) {
        front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
        return true;
      }
    }
    return false;
  };
  while (strip(true)) {
  }
  while (strip(false)) {
  }
  return text;
}

// A decimal number that fits 64 bits, optionally after one "+".
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Visible ASCII, blanks and tabs: what a header value may be read as text.
bool header_text(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (!((byte >= 0x20 && byte < 0x7f) || byte == '\t')) return false;
  }
  return true;
}

std::string answered(int status) {
  std::string_view phrase = http::reason_phrase(status);
  return fmt::format("the server answered {:03} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

const std::string* find_header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (header.name == name) return &header.value;
  }
  return nullptr;
}

// Feeds an open file to `state`, looking at the flag before each read.
std::variant<std::uint64_t, InstallError> hash_fd(int fd, const fs::path& path, quorvane_base::Sha256& state,
                                                  const Cancel& cancel) {
  std::vector<char> buffer(READ_BLOCK);
  std::uint64_t total = 0;
  for (;;) {
    if (cancel.is_cancelled()) return InstallError::cancelled();
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return InstallError::io(fmt::format("Reading {}", path.string()), last_error());
    }
    if (got == 0) return total;
    state.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    total += static_cast<std::uint64_t>(got);
  }
}

// Opens a file of ours without following a symbolic link planted at its name.
UniqueFd open_own(const fs::path& path, int flags) {
  return UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// Waits `pause` unless the flag is set first; answers whether it was.
bool cancelled_during(Cancel& cancel, std::chrono::milliseconds pause) {
  std::mutex mutex;  // guards woken
  std::condition_variable wake;
  bool woken = false;
  struct Ticket {
    Cancel& cancel;
    std::uint64_t id;
    ~Ticket() { cancel.forget(id); }
  } ticket{cancel, cancel.add_waiter([&] {
             std::lock_guard lock(mutex);
             woken = true;
             wake.notify_all();
           })};
  if (cancel.is_cancelled()) return true;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, pause, [&] { return woken; });
  return cancel.is_cancelled();
}

// How one attempt ended.
struct Attempt {
  enum class Kind { Complete, Retry, Stop } kind;
  std::string text;  // Complete: the digest; Retry: the message
  std::optional<InstallError> error;

  static Attempt complete(std::string digest) { return {Kind::Complete, std::move(digest), std::nullopt}; }
  static Attempt retry(std::string message) { return {Kind::Retry, std::move(message), std::nullopt}; }
  static Attempt stop(InstallError error) { return {Kind::Stop, {}, std::move(error)}; }
};

struct Job {
  const http::Client& client;
  const Fetch& fetch;
  fs::path part;
  std::string expected;
  Cancel& cancel;
  const http::Interrupt& interrupt;
  const DownloadProgress& progress;
  std::optional<std::uint64_t> most;

  void report(std::uint64_t held, std::optional<std::uint64_t> whole) const {
    if (progress) progress(held, whole);
  }

  Attempt attempt() const {
    std::uint64_t have = 0;
    std::error_code error;
    auto status = fs::symlink_status(part, error);
    if (!error && fs::is_regular_file(status)) {
      have = fs::file_size(part, error);
      if (error) have = 0;
    } else if (!error && fs::exists(status)) {
      // Not a file of ours (a link or a folder planted at its name): start over.
      fs::remove_all(part, error);
    }
    quorvane_base::Sha256 state;
    if (have != 0) {
      UniqueFd kept = open_own(part, O_RDONLY);
      if (!kept) return Attempt::stop(InstallError::io(fmt::format("Reading {}", part.string()), last_error()));
      auto read = hash_fd(kept.get(), part, state, cancel);
      if (auto* failed = std::get_if<InstallError>(&read)) return Attempt::stop(std::move(*failed));
      have = std::get<std::uint64_t>(read);
      if (have != 0) report(have, std::nullopt);
    }

    http::Request request{.url = fetch.url};
    if (have != 0) request.headers.push_back({"Range", fmt::format("bytes={}-", have)});

    enum class Head { None, Go, Decided } head = Head::None;
    std::optional<Attempt> decided;
    std::optional<std::uint64_t> whole;
    std::optional<std::uint64_t> over;  // the bound the body passed
    UniqueFd out;

    request.on_head = [&](int code, const std::vector<http::Header>& headers) {
      head = Head::Decided;
      if (code == 416) {
        if (have == 0) {
          decided = Attempt::stop(InstallError::download(fetch.url, answered(code)));
        } else if (std::string digest = hex(state.finish()); digest == expected) {
          decided = Attempt::complete(std::move(digest));
        } else {
          remove_quietly(part);
          decided = Attempt::retry("the part kept from before was not this file");
        }
        return false;
      }
      if (code == 206 && have != 0) {
        const std::string* value = find_header(headers, "content-range");
        auto range = value != nullptr && header_text(*value) ? content_range(*value) : std::nullopt;
        if (!range || range->first != have) {
          remove_quietly(part);
          decided = Attempt::retry("the server sent another part of the file");
          return false;
        }
        whole = range->second;
        out = open_own(part, O_WRONLY | O_APPEND);
        if (!out) {
          decided = Attempt::stop(InstallError::io(fmt::format("Opening {}", part.string()), last_error()));
          return false;
        }
      } else if (code >= 200 && code <= 299) {
        // Anew: a server that answers a range with the whole file replaces
        // what was kept.
        state = quorvane_base::Sha256();
        have = 0;
        const std::string* length = find_header(headers, "content-length");
        whole = length != nullptr ? decimal(trim(*length)) : std::nullopt;
        out = open_own(part, O_WRONLY | O_CREAT | O_TRUNC);
        if (!out) {
          decided = Attempt::stop(InstallError::io(fmt::format("Writing {}", part.string()), last_error()));
          return false;
        }
      } else if (code == 429 || (code >= 500 && code <= 599)) {
        decided = Attempt::retry(answered(code));
        return false;
      } else {
        decided = Attempt::stop(InstallError::download(fetch.url, answered(code)));
        return false;
      }
      head = Head::Go;
      report(have, whole);
      return true;
    };
    request.on_body = [&](std::string_view piece) {
      if (cancel.is_cancelled()) return false;
      // A server that sends more than it stated, or than the file can be,
      // would otherwise fill the disk.
      std::optional<std::uint64_t> bound = most;
      if (whole && (!bound || *whole < *bound)) bound = whole;
      if (bound && piece.size() > *bound - std::min(have, *bound)) {
        over = bound;
        return false;
      }
      if (!write_all(out.get(), piece)) {
        decided = Attempt::stop(InstallError::io(fmt::format("Writing {}", part.string()), last_error()));
        return false;
      }
      state.update(piece);
      have += piece.size();
      report(have, whole);
      return true;
    };

    auto answer = client.stream(request, interrupt);
    if (over) {
      out.reset();
      remove_quietly(part);
      return Attempt::stop(
          InstallError::download(fetch.url, fmt::format("the server sent more than {} bytes", *over)));
    }
    if (decided) return std::move(*decided);
    if (!answer.ok()) {
      if (cancel.is_cancelled()) return Attempt::stop(InstallError::cancelled());
      return Attempt::retry(answer.message());
    }
    if (head != Head::Go) return Attempt::retry("the server's answer could not be read");
    if (::fsync(out.get()) != 0) {
      return Attempt::stop(InstallError::io(fmt::format("Writing {}", part.string()), last_error()));
    }
    if (whole && have < *whole) return Attempt::retry(fmt::format("the connection closed after {} bytes", have));
    out.reset();
    return Attempt::complete(hex(state.finish()));
  }
};

}  // namespace

std::variant<quorvane_base::http::Client, InstallError> client(const ClientSettings& settings) {
  http::ClientOptions options;
  options.user_agent = "Quorvane/0.1.0 (+https://quorvane.org)";
  options.connect_timeout = settings.connect;
  options.read_timeout = settings.read;
  options.ca_file = settings.ca_file;
  options.timeout = std::chrono::milliseconds(0);  // a large file takes as long as it needs
  auto made = http::Client::create(std::move(options));
  if (!made) return InstallError::download(std::string(RELEASE_BASE), made.message());
  return std::move(made).value();
}

std::variant<fs::path, InstallError> download(const http::Client& client, const Fetch& fetch,
                                              const fs::path& folder, std::chrono::milliseconds pause,
                                              Cancel& cancel, const DownloadProgress& progress,
                                              std::optional<std::uint64_t> most) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return InstallError::io(fmt::format("Making {}", folder.string()), error);
  const fs::path final_path = folder / fetch.file;
  const std::string expected = ascii_lower(fetch.sha256);

  auto status = fs::symlink_status(final_path, error);
  if (!error && fs::exists(status)) {
    // A link planted at the final name is never followed: it is removed.
    if (fs::is_regular_file(status)) {
      quorvane_base::Sha256 state;
      UniqueFd file = open_own(final_path, O_RDONLY);
      if (!file) return InstallError::io(fmt::format("Reading {}", final_path.string()), last_error());
      auto read = hash_fd(file.get(), final_path, state, cancel);
      if (auto* failed = std::get_if<InstallError>(&read)) return std::move(*failed);
      if (hex(state.finish()) == expected) return final_path;
    }
    fs::remove(final_path, error);
    if (error) return InstallError::io(fmt::format("Removing {}", final_path.string()), error);
  }

  // Setting the flag wakes the transfer's wait at once.
  http::Interrupt interrupt;
  struct Ticket {
    Cancel& cancel;
    std::uint64_t id;
    ~Ticket() { cancel.forget(id); }
  } ticket{cancel, cancel.add_waiter([&interrupt] { interrupt.set(); })};
  if (cancel.is_cancelled()) interrupt.set();

  Job job{client, fetch, folder / (fetch.file + ".part"), expected, cancel, interrupt, progress, most};
  std::string last;
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    if (attempt > 1 && cancelled_during(cancel, pause)) return InstallError::cancelled();
    Attempt ended = job.attempt();
    if (ended.kind == Attempt::Kind::Stop) return std::move(*ended.error);
    if (ended.kind == Attempt::Kind::Retry) {
      last = std::move(ended.text);
      continue;
    }
    if (ended.text != expected) {
      remove_quietly(job.part);
      return InstallError::digest(fetch.file, ended.text, expected);
    }
    fs::rename(job.part, final_path, error);
    if (error) return InstallError::io(fmt::format("Keeping {}", final_path.string()), error);
    return final_path;
  }
  return InstallError::download(
      fetch.url, fmt::format("{} (tried {} times; Try again to go on from where it stopped)", last, TRIES));
}

std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> content_range(std::string_view text) {
  text = trim(text);
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view range = text.substr(0, slash);
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = decimal(trim(range.substr(0, dash)));
  if (!first) return std::nullopt;
  return std::pair{*first, decimal(trim(text.substr(slash + 1)))};
}

std::variant<std::uint64_t, InstallError> hash_into(const fs::path& path, quorvane_base::Sha256& state,
                                                    const Cancel& cancel) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return InstallError::io(fmt::format("Reading {}", path.string()), last_error());
  return hash_fd(file.get(), path, state, cancel);
}

std::variant<std::string, InstallError> sha256_of(const fs::path& path, const Cancel& cancel) {
  quorvane_base::Sha256 state;
  auto read = hash_into(path, state, cancel);
  if (auto* failed = std::get_if<InstallError>(&read)) return std::move(*failed);
  return hex(state.finish());
}

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0f];
  }
  return out;
}

}  // namespace quorvane_lean::install
