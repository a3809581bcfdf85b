#pragma once
// Which addresses the updater fetches: the manifest's and the download's are
// https; a test build also takes plain http to a loopback host, where its
// update service double listens.

#include <string_view>

#include "base/result.hpp"

namespace quorvane_updater {

// Fails with "{url} is not an https address" (or "{url} is neither an https
// address nor a loopback one" when loopback http is allowed).
quorvane_base::Result<void> check_address(std::string_view url, bool loopback_http);

// Whether `url` is an absolute http address on this computer (localhost or
// a loopback IP address).
bool is_loopback_http(std::string_view url);

}  // namespace quorvane_updater
