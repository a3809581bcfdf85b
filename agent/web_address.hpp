#pragma once
// Web addresses read the way browsers read them (the WHATWG URL rules), as
// far as the key rules and the opener need: the scheme, the host in its
// canonical form (lower case, IPv4 short forms such as 0x7f.1 written out,
// IPv6 compressed) and the port. The path, query and fragment are kept and
// written back with the characters browsers escape escaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_agent::web {

struct WebAddress {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  // The canonical host: an IPv6 address in brackets, an IPv4 address dotted,
  // a domain in lower-case ASCII; nullopt when the address has no host
  // ("mailto:x"), "" for an empty one ("file:///x").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The serialised address, as a browser's `href` gives it.
  std::string href() const;
};

// Reads an absolute address. The error is the reason in a few words
// ("relative URL without a base", "invalid IPv4 address", "empty host"…).
quorvane_base::Result<WebAddress> parse(std::string_view input);

// A host as it stands in an address of a special scheme (http, https, …) or
// of another scheme (an opaque host): the canonical form, or why it is none.
quorvane_base::Result<std::string> parse_host(std::string_view input, bool special);

}  // namespace quorvane_agent::web
