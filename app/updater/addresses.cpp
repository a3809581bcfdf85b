/*
 * Decides whether an address may be fetched by parsing it and looking at its scheme and host:
 * https passes with any non-empty host, plain http only when the caller allows it and the host is
 * loopback.
 */
#include "app/updater/addresses.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace quorvane_updater {

namespace {

bool is_loopback(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      return url.host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6:
      return url.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return url.host() == "localhost";
    default:
      return false;
  }
}

}  // namespace

quorvane_base::Result<void> check_address(std::string_view url, bool loopback_http) {
  auto refuse = [&] {
    return quorvane_base::fail(loopback_http
                                   ? fmt::format("{} is neither an https address nor a loopback one", url)
                                   : fmt::format("{} is not an https address", url));
  };
  // This grammar has no fragment, so an address with a "#" part is refused too.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || parsed->host().empty()) return refuse();
  if (parsed->scheme_id() == boost::urls::scheme::https) return {};
  if (loopback_http && is_loopback_http(url)) return {};
  return refuse();
}

bool is_loopback_http(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::http && is_loopback(*parsed);
}

}  // namespace quorvane_updater
