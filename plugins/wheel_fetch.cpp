/*
 * Downloads a list of wheels through one HTTP client, checks each against its SHA-256, and moves
 * them into place in a separate step. fetch_wheels checks each address and file name before
 * fetch_one opens a file; the callbacks in fetch_one share a byte count, a running hash and a
 * refusal text with the code after the stream. place_wheels belongs after a successful
 * fetch_wheels with the same list and folder, since it renames the files without checking them
 * again.
 */
#include "plugins/wheel_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/errno_text.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_plugins::registry {

namespace fs = std::filesystem;
namespace http = quorvane_base::http;
using quorvane_base::fail;
using quorvane_base::Result;

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A status without a phrase is given as its bare number: 404 becomes "404 Not Found", 418 just
// "418".
std::string status_text(int status) {
  const auto phrase = reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

Result<void> fetch_one(const http::Client& client, const Wheel& wheel, const std::string& address,
                       const fs::path& file) {
  // O_EXCL makes an existing file or link of this name an error, so a file name listed twice fails
  // on its second turn. Nothing here removes a partial file, so a new attempt needs a folder
  // without it.
  quorvane_base::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return fail(fmt::format("{}: {}", file.string(), quorvane_base::errno_text(errno)));
  quorvane_base::Sha256 hash;
  std::uint64_t received = 0;
  std::optional<std::string> refused;
  http::Request request;
  request.url = address;
  request.on_head = [&](int status, const std::vector<http::Header>& headers) {
    if (status < 200 || status > 299) {
      refused = fmt::format("{}: {}", address, status_text(status));
      return false;
    }
    for (const auto& header : headers) {
      if (header.name != "content-length") continue;
      std::uint64_t stated = 0;
      const auto* end = header.value.data() + header.value.size();
      // A value that is not a number throughout is passed over; the count in on_body still holds
      // the cap then.
      if (std::from_chars(header.value.data(), end, stated).ptr == end && stated > MAX_WHEEL_BYTES) {
        refused = fmt::format("{}: more than {} bytes", address, MAX_WHEEL_BYTES);
        return false;
      }
    }
    return true;
  };
  request.on_body = [&](std::string_view piece) {
    // Counted before the write, so the piece that crosses the cap is neither hashed nor written: a
    // total of 209715200 passes, 209715201 is refused.
    received += piece.size();
    if (received > MAX_WHEEL_BYTES) {
      refused = fmt::format("{}: more than {} bytes", address, MAX_WHEEL_BYTES);
      return false;
    }
    hash.update(piece);
    while (!piece.empty()) {
      const ssize_t put = ::write(out.get(), piece.data(), piece.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        refused = fmt::format("{}: {}", file.string(), quorvane_base::errno_text(errno));
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  };
  http::Interrupt never;
  auto response = client.stream(request, never);
  // The refusal is looked at first because a callback sets it just before it returns false, and it
  // names the exact cause.
  if (refused) return fail(*refused);
  if (!response) return response.error();
  // Checked ahead of the hash so that a truncated body is reported as such and not as a wrong
  // checksum.
  if (response->cut_short) return fail(fmt::format("{}: the answer ended early", address));
  if (quorvane_base::hex_lower(hash.finish()) != wheel.sha256) {
    return fail(fmt::format("{}: its checksum is not the one Pyodide's lock file gives; nothing was installed",
                            wheel.file_name));
  }
  return {};
}

}  // namespace

std::string wheel_address(const WheelSource& source, const Wheel& wheel) {
  return fmt::format("{}{}{}", source.origin, WHEEL_PATH, wheel.file_name);
}

Result<void> fetch_wheels(const std::vector<Wheel>& wheels, const WheelSource& source, const fs::path& folder) {
  if (wheels.empty()) return {};
  http::ClientOptions options = source.client;
  if (options.timeout.count() == 0) options.timeout = WHEEL_TIMEOUT;
  std::optional<http::Client> client;
  for (const auto& wheel : wheels) {
    const std::string address = wheel_address(source, wheel);
    if (!address.starts_with("https://")) return fail(fmt::format("only https: {}", address));
    // A lock file's name is checked before it names a file here.
    if (!quorvane_base::is_safe_relative_name(wheel.file_name) || wheel.file_name.find('/') != std::string::npos) {
      return fail(fmt::format("{}: an odd entry in the lock file", wheel.file_name));
    }
    // Made at the first wheel that passes both checks, then reused for the rest.
    if (!client) {
      auto made = http::Client::create(options);
      if (!made) return made.error();
      client.emplace(std::move(*made));
    }
    if (auto fetched = fetch_one(*client, wheel, address, folder / wheel.file_name); !fetched) return fetched;
  }
  return {};
}

Result<void> place_wheels(const std::vector<Wheel>& wheels, const fs::path& fetched, const fs::path& staging) {
  const fs::path target = staging / "wheels";
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return fail(error.message());
  nlohmann::json order = nlohmann::json::array();
  for (const auto& wheel : wheels) {
    // A rename cannot cross file systems, so both folders must be on the same one. A failure
    // midway leaves the earlier files already moved.
    fs::rename(fetched / wheel.file_name, target / wheel.file_name, error);
    if (error) return fail(fmt::format("{}: {}", wheel.file_name, error.message()));
    order.push_back(wheel.file_name);
  }
  // Written last, once every rename has succeeded; an empty list still gives "[]".
  return quorvane_base::write_file_atomically(target / "order.json", order.dump());
}

}  // namespace quorvane_plugins::registry
