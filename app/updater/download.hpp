#pragma once
// Downloading a release archive into a private folder (mkdtemp, mode 0700)
// with its progress: Started with the announced length, Progress with each
// chunk's length (small chunks gathered so the page is not flooded), and
// Finished. The download is bounded in size and in silence; it must be
// exactly as long as the server announced.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/http_client.hpp"
#include "base/result.hpp"

namespace quorvane_updater {

struct DownloadOptions {
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
  // The longest wait for the next piece of the answer.
  std::chrono::milliseconds read_timeout{30'000};
  // Where the private folder is made; empty: the system's temporary folder.
  std::filesystem::path temp_parent;
  std::string user_agent;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// The downloaded archive; its private folder goes with it.
class Downloaded {
 public:
  Downloaded(std::filesystem::path folder, std::filesystem::path file, std::uint64_t size)
      : folder_(std::move(folder)), file_(std::move(file)), size_(size) {}
  ~Downloaded();
  Downloaded(const Downloaded&) = delete;
  Downloaded& operator=(const Downloaded&) = delete;

  const std::filesystem::path& file() const { return file_; }
  std::uint64_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::uint64_t size_;
};

// Chunk lengths are gathered until they reach this much (a hundredth of the
// announced length, at least 64 KiB) before a Progress event goes out.
std::uint64_t progress_step(std::optional<std::uint64_t> content_length);

// GETs `url` into a new private folder. Errors read "the download …" with
// the reason; a failed download leaves nothing behind.
quorvane_base::Result<std::shared_ptr<Downloaded>> download_release(const std::string& url,
                                                                    const DownloadOptions& options,
                                                                    const DownloadEvents& events);

}  // namespace quorvane_updater
