#include "lean/release_fetcher.hpp"

#include <utility>

#include "lean/unpack.hpp"

namespace quorvane_lean::install {

ReleaseFetcher::ReleaseFetcher(ReleaseSettings settings) : settings_(std::move(settings)) {}

std::variant<std::filesystem::path, InstallError> ReleaseFetcher::download(const Fetch& fetch,
                                                                           const std::filesystem::path& folder,
                                                                           std::chrono::milliseconds pause,
                                                                           Cancel& cancel, const Progress& progress) {
  auto made = client(settings_.client);
  if (auto* error = std::get_if<InstallError>(&made)) return std::move(*error);

  Fetch from = fetch;
  if (!settings_.release_base.empty() && from.url.starts_with(RELEASE_BASE)) {
    from.url = settings_.release_base + from.url.substr(RELEASE_BASE.size());
  }
  if (settings_.sha256) from.sha256 = *settings_.sha256;

  std::optional<std::uint64_t> most;
  for (const auto& row : PINNED) {
    if (row.file == fetch.file) most = 2 * row.bytes;
  }
  return install::download(std::get<quorvane_base::http::Client>(made), from, folder, pause, cancel, progress, most);
}

std::optional<InstallError> ReleaseFetcher::unpack(const std::filesystem::path& archive,
                                                   const std::filesystem::path& destination, Cancel& cancel,
                                                   const Progress& progress) {
  return install::unpack(archive, destination, cancel, [&](std::uint64_t read, std::uint64_t length) {
    if (progress) progress(read, length != 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  });
}

}  // namespace quorvane_lean::install
