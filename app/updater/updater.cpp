/*
 * Runs an update in three calls made in order: check fetches the manifest and answers a
 * PendingUpdate when its version is newer, download fetches the archive that update names, and
 * install verifies the archive before handing it to install_release. The calls share no state
 * beyond the settings and the values passed along, apart from a mutex that keeps installs apart.
 * Because a PendingUpdate may be held for a while between calls, download and install repeat the
 * address and version checks instead of relying on the earlier ones.
 */
#include "app/updater/updater.hpp"

#include <fmt/format.h>

#include <mutex>

#include "app/updater/addresses.hpp"
#include "app/updater/minisign.hpp"

namespace quorvane_updater {

using quorvane_base::fail;
using quorvane_base::Result;

Result<std::optional<PendingUpdate>> check(const Settings& settings, const CheckOptions& options) {
  auto current = Version::parse(settings.current_version);
  if (!current.ok()) return fail(fmt::format("this program's version {}", current.message()));
  if (auto allowed = check_address(settings.endpoint, settings.loopback_http); !allowed.ok()) {
    return fail(fmt::format("the update service's address {}", allowed.message()));
  }
  quorvane_base::http::ClientOptions client_options;
  client_options.user_agent = settings.user_agent;
  client_options.max_idle_handles = 0;
  auto client = quorvane_base::http::Client::create(client_options);
  if (!client.ok()) return fail(fmt::format("the update service cannot be reached: {}", client.message()));

  quorvane_base::http::Request request;
  request.url = settings.endpoint;
  request.headers = options.headers;
  request.headers.push_back({"Accept", "application/json"});
  request.timeout = options.timeout.value_or(settings.check_timeout);
  // The manifest is read as it comes, so a huge answer is stopped early.
  std::string body;
  bool too_long = false;
  request.on_head = [](int, const std::vector<quorvane_base::http::Header>&) { return true; };
  request.on_body = [&](std::string_view piece) {
    // `body` stays within the limit, so the subtraction cannot wrap. A piece that fits exactly is
    // taken; one byte more sets `too_long`, and false ends the transfer.
    if (piece.size() > kManifestMaxBytes - body.size()) {
      too_long = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  quorvane_base::http::Interrupt never;
  auto answer = client->stream(request, never);
  // Tested before the stream's own outcome: the transfer was stopped by the callback above, and
  // this reason tells more than whatever the client reports for it.
  if (too_long) return fail(fmt::format("the update manifest is larger than {} bytes", kManifestMaxBytes));
  if (!answer.ok()) return fail(fmt::format("the update service cannot be reached: {}", answer.message()));
  if (answer->status != 200) {
    return fail(fmt::format("the update service answered {}", quorvane_base::http::status_text(answer->status)));
  }
  if (answer->cut_short) return fail("the update manifest arrived cut short");
  auto manifest = read_manifest(body, settings.loopback_http);
  if (!manifest.ok()) return manifest.error();
  // An equal or older version is a normal answer, not an error: a successful result holding an
  // empty optional. With 0.2.0 running, a manifest for 0.2.0 ends here.
  if (compare(manifest->version, *current) <= 0) return std::optional<PendingUpdate>();
  return std::optional<PendingUpdate>(PendingUpdate{std::move(*manifest), settings.current_version});
}

Result<std::shared_ptr<Downloaded>> download(const Settings& settings, const PendingUpdate& update,
                                             const DownloadEvents& events) {
  // Checked again here: the manifest's address was read under the same rule.
  if (auto allowed = check_address(update.manifest.url, settings.loopback_http); !allowed.ok()) {
    return fail(fmt::format("the download's address {}", allowed.message()));
  }
  DownloadOptions options = settings.download;
  // An agent set for downloads wins; the general one only fills the gap. The settings are copied
  // first, so the caller's stay as they were.
  if (options.user_agent.empty()) options.user_agent = settings.user_agent;
  return download_release(update.manifest.url, options, events);
}

Result<void> install(const Settings& settings, const PendingUpdate& update, const Downloaded& bytes) {
  // Two installs at once would race for the same folder.
  static std::mutex installing;  // guards the install folder while one install runs
  // try_to_lock makes a second caller fail at once instead of waiting and then installing over the
  // first one's result. The mutex is static, so it covers the whole process, and the lock is held
  // until install_release has returned.
  std::unique_lock lock(installing, std::try_to_lock);
  if (!lock.owns_lock()) return fail("another update is being installed");

  auto key = PublicKey::from_config(settings.pubkey);
  if (!key.ok()) return key.error();
  auto signature = Signature::parse(update.manifest.signature);
  if (!signature.ok()) return signature.error();
  // This must come before the trusted comment is compared: until the global signature has been
  // checked, that comment is just text from the manifest.
  if (auto verified = verify_file(*key, *signature, bytes.file()); !verified.ok()) return verified;
  // The signature covers the file, and its trusted comment names the
  // release: an older signed release offered under a newer version is
  // refused here.
  const std::string expected = expected_trusted_comment(update.manifest.version_text);
  if (signature->trusted_comment != expected) {
    return fail(fmt::format("its signature is for \"{}\", not for \"{}\"", signature->trusted_comment, expected));
  }
  auto current = Version::parse(update.current_version);
  // Measured against the version recorded at check time, so an update that is not newer is refused
  // even if it did not come from check. A current version that cannot be parsed is refused too, as
  // nothing can be shown to be newer than it.
  if (!current.ok() || compare(update.manifest.version, *current) <= 0) {
    return fail(fmt::format("version {} is not newer than {}", update.manifest.version_text, update.current_version));
  }
  // The archive is first unpacked past this point, so one that fails a check above does not reach
  // the unpacking code.
  return install_release(bytes.file(), settings.install_folder, settings.install);
}

}  // namespace quorvane_updater
