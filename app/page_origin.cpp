/*
 * Decides whether a run may load its page from a development server, and gives that server's
 * origin. Outside a development run the origin is empty and the address is not looked at.
 */
#include "app/page_origin.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "app/updater/addresses.hpp"

namespace quorvane_lib {

bool development_build() {
#ifdef QUORVANE_DEV_SERVER
  return true;
#else
  return false;
#endif
}

quorvane_base::Result<std::string> page_origin(std::string_view dev_url, bool development_run,
                                               bool development_build) {
  if (!development_run) return std::string();
  if (!development_build) {
    return quorvane_base::fail(
        fmt::format("This build shows only its own pages and never loads {}: a development run needs a "
                    "build configured with -DQUORVANE_DEV_SERVER=ON.",
                    dev_url));
  }
  auto parsed = boost::urls::parse_absolute_uri(dev_url);
  if (!parsed || !quorvane_updater::is_loopback_http(dev_url) || parsed->has_userinfo()) {
    return quorvane_base::fail(fmt::format(
        "The development server's address {} is not an http address on this computer.", dev_url));
  }
  // The page's origin as the page itself reports it: scheme, host and a
  // port other than http's own.
  const std::string_view host = parsed->encoded_host();
  // Path and query are dropped from the address. An explicit port 80 is left out, because a
  // browser leaves it out of an http origin too, while 5173 would stay as ":5173".
  if (!parsed->has_port() || parsed->port_number() == 80) return fmt::format("http://{}", host);
  return fmt::format("http://{}:{}", host, parsed->port_number());
}

}  // namespace quorvane_lib
