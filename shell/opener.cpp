#include "shell/opener.hpp"

#include <cctype>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace quorvane_shell {

namespace {

// Shown to the reader: long addresses (a whole mail body) are cut.
std::string shown(std::string_view uri) {
  constexpr std::size_t kShown = 200;
  if (uri.size() <= kShown) return std::string(uri);
  std::size_t cut = kShown;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(uri[cut]) & 0xC0) == 0x80) --cut;
  return std::string(uri.substr(0, cut)) + "\u2026";
}

}  // namespace

quorvane_base::Result<void> check_external_address(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return quorvane_base::fail(fmt::format("Not an address: {}", shown(uri)));
  // The scheme's enumeration is compared without case, as the grammar says.
  switch (parsed->scheme_id()) {
    case boost::urls::scheme::http:
    case boost::urls::scheme::https:
      if (parsed->has_authority() && !parsed->encoded_host().empty()) return {};
      return quorvane_base::fail(fmt::format("Not an address: {}", shown(uri)));
    default:
      break;
  }
  std::string scheme(parsed->scheme());
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto") return {};
  return quorvane_base::fail(
      fmt::format("Only web pages and mail addresses are opened, not {}", shown(uri)));
}

quorvane_base::Result<void> Opener::open(const std::string& uri) const {
  if (auto checked = check_external_address(uri); !checked.ok()) return checked;
  return launch_(uri);
}

}  // namespace quorvane_shell
