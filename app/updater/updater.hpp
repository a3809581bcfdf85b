#pragma once
// Self-update: asking the update service whether a newer version is
// published, downloading it, and installing it only once its signature,
// made with the program's update key, has been checked and names the
// version offered. Every failure leaves the installed program as it was.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/download.hpp"
#include "app/updater/install.hpp"
#include "app/updater/manifest.hpp"
#include "base/http_client.hpp"
#include "base/result.hpp"

namespace quorvane_updater {

struct Settings {
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // base64 text of the minisign public-key file
  std::string current_version;
  std::filesystem::path install_folder;
  // Test builds: plain http to a loopback host is taken too.
  bool loopback_http = false;
  std::string user_agent;
  // The check's time limit when the caller gives none.
  std::chrono::milliseconds check_timeout{30'000};
  DownloadOptions download;
  InstallOptions install;
};

struct CheckOptions {
  std::vector<quorvane_base::http::Header> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// A published version newer than this one.
struct PendingUpdate {
  Manifest manifest;
  std::string current_version;
};

// The newer version the service publishes, or nothing when its version is
// this one or older. Errors read in lower case ("the update service …").
quorvane_base::Result<std::optional<PendingUpdate>> check(const Settings& settings, const CheckOptions& options);

// Downloads the update's archive (not yet checked).
quorvane_base::Result<std::shared_ptr<Downloaded>> download(const Settings& settings, const PendingUpdate& update,
                                                            const DownloadEvents& events);

// Checks the download's signature and its trusted comment
// ("quorvane {version} linux-x86_64" for the version offered), then
// replaces the install folder. One install runs at a time.
quorvane_base::Result<void> install(const Settings& settings, const PendingUpdate& update, const Downloaded& bytes);

}  // namespace quorvane_updater
