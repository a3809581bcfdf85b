/*
 * Fetches a release archive over HTTP into a new private folder and hands it back as a Downloaded,
 * which owns that folder. The client calls on_head and then on_body for the pieces while it
 * streams; both share the byte counts and refused with the function around them and stop the
 * transfer by returning false. What remains is checked once the stream ends: the length against
 * the announced one, then the flush to disk.
 */
#include "app/updater/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/paths.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_updater {

namespace fs = std::filesystem;
using quorvane_base::fail;
using quorvane_base::Result;

Downloaded::~Downloaded() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::uint64_t progress_step(std::optional<std::uint64_t> content_length) {
  constexpr std::uint64_t kLeast = 64 * 1024;
  // 1,000,000 bytes give 10,000, raised to 65,536; 100,000,000 give 1,000,000. An unknown length
  // counts as 0 and gives 65,536.
  return std::max(kLeast, content_length.value_or(0) / 100);
}

namespace {

std::optional<std::uint64_t> length_of(const std::vector<quorvane_base::http::Header>& headers) {
  for (const auto& header : headers) {
    if (header.name != "content-length") continue;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(header.value.data(), header.value.data() + header.value.size(), value);
    // The digits must fill the value: "12x" stops short of the end and counts as no length, as
    // does a number too big for 64 bits.
    if (error == std::errc() && end == header.value.data() + header.value.size()) return value;
  }
  return std::nullopt;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    // A signal can interrupt a write before any byte goes out, so it is tried again; a short write
    // goes round the loop with the rest.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<Downloaded>> download_release(const std::string& url, const DownloadOptions& options,
                                                     const DownloadEvents& events) {
  quorvane_base::http::ClientOptions client_options;
  client_options.user_agent = options.user_agent;
  client_options.read_timeout = options.read_timeout;
  client_options.max_idle_handles = 0;
  auto client = quorvane_base::http::Client::create(client_options);
  if (!client.ok()) return fail(fmt::format("the download failed: {}", client.message()));
  const fs::path parent = options.temp_parent.empty() ? quorvane_base::temp_dir() : options.temp_parent;
  auto folder = quorvane_base::make_private_dir(parent, "quorvane-update-");
  if (!folder.ok()) return fail(fmt::format("the download has no private folder to go to ({})", parent.string()));
  // A failed download leaves nothing behind.
  struct RemoveUnlessKept {
    fs::path folder;
    bool keep = false;
    ~RemoveUnlessKept() {
      std::error_code ignored;
      if (!keep) fs::remove_all(folder, ignored);
    }
  } guard{*folder};
  const fs::path file = *folder / "update.tar.gz";
  // Opened after guard is set up, so on failure the file is closed before its folder is removed.
  // O_EXCL insists on a file that did not exist.
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(fmt::format("the download cannot be written ({})", quorvane_base::errno_text(errno)));

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  std::uint64_t pending = 0;
  std::uint64_t step = progress_step(std::nullopt);
  std::optional<std::string> refused;  // why the transfer was stopped from here

  quorvane_base::http::Request request;
  request.url = url;
  request.on_head = [&](int status, const std::vector<quorvane_base::http::Header>& headers) {
    if (status != 200) {
      refused = fmt::format("the download failed: the server answered {}", quorvane_base::http::status_text(status));
      return false;
    }
    announced = length_of(headers);
    if (announced && *announced > options.max_bytes) {
      refused = fmt::format("the download is larger than {} bytes", options.max_bytes);
      return false;
    }
    step = progress_step(announced);
    if (events.started) events.started(announced);
    return true;
  };
  request.on_body = [&](std::string_view piece) {
    // Written as a subtraction so that nothing can overflow: received stays within max_bytes. With
    // 100 allowed and 90 received, a piece of 11 is refused and one of 10 fits.
    if (piece.size() > options.max_bytes - received) {
      refused = fmt::format("the download is larger than {} bytes", options.max_bytes);
      return false;
    }
    if (!write_all(fd.get(), piece)) {
      refused = fmt::format("the download cannot be written ({})", quorvane_base::errno_text(errno));
      return false;
    }
    received += piece.size();
    pending += piece.size();
    // With a step of 65,536, pieces of 16,384 give one event at every fourth piece.
    if (pending >= step) {
      if (events.progress) events.progress(pending);
      pending = 0;
    }
    return true;
  };
  quorvane_base::http::Interrupt never;
  auto answer = client->stream(request, never);
  // Looked at before answer, so the reason noted in a callback wins over the client's own error.
  if (refused) return fail(*refused);
  if (!answer.ok()) return fail(fmt::format("the download failed: {}", answer.message()));
  if (answer->status != 200) {
    return fail(fmt::format("the download failed: the server answered {}", quorvane_base::http::status_text(answer->status)));
  }
  if (announced && received > *announced) {
    return fail(fmt::format("the download is longer than announced ({} of {} bytes)", received, *announced));
  }
  // Too long was ruled out above, so a difference here means too short; without an announced
  // length, cut_short alone decides.
  if (answer->cut_short || (announced && received != *announced)) {
    return fail(fmt::format("the download ended early ({} of {} bytes)", received,
                            announced ? std::to_string(*announced) : std::string("?")));
  }
  if (::fsync(fd.get()) != 0) {
    return fail(fmt::format("the download cannot be written ({})", quorvane_base::errno_text(errno)));
  }
  // Sends what was left below the step, so the chunk lengths add up to received.
  if (pending > 0 && events.progress) events.progress(pending);
  if (events.finished) events.finished();
  // Downloaded takes over removing the folder; left false, the guard would delete the archive on
  // return.
  guard.keep = true;
  return std::make_shared<Downloaded>(*folder, file, received);
}

}  // namespace quorvane_updater
