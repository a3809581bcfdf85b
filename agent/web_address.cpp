/*
 * Turns address text into its parts and back into text, following the way browsers read addresses.
 * `parse` cleans the text, takes the scheme, then cuts authority, fragment, query and path off one
 * shrinking view, so each cut relies on those before it. Hosts go through `parse_host`, which
 * picks IPv6, an opaque name, or a domain that may turn out to be an IPv4 address. The parts are
 * stored percent-encoded and with hosts in normal form, so `href` just joins them. Failures come
 * back as a `Result` error and no partly filled address is returned.
 */
#include "agent/web_address.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

namespace quorvane_agent::web {

using quorvane_base::fail;
using quorvane_base::Result;

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character `ascii_hex` accepts; anything else gives a meaningless number. Setting bit
// 0x20 folds upper case into lower, so 'F' and 'f' both give 15.
int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
// Changes ASCII letters and nothing else, whatever the locale, so the bytes of a UTF-8 sequence
// pass through intact.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes have stricter hosts and read a backslash as a slash. "file" is named apart
// because it is special yet has no default port.
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

// Code points that may never stand in a host, and those a domain also refuses.
bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// The extra refusal of '%' matters after decoding: "%2541" decodes once to "%41", and the '%' left
// over makes the host invalid instead of being decoded a second time.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Decodes in a single pass, without rereading its own output. A '%' not followed by two hex digits
// is kept as it stands. The result may hold any byte, so callers must check it afterwards.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && ascii_hex(input[i + 1]) && ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

// Percent-encodes the bytes `in_set` picks (and every byte past ASCII).
template <class Set>
std::string percent_encode(std::string_view input, Set in_set) {
  std::string out;
  out.reserve(input.size());
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    // No set used here contains '%', so escapes already in the text stay as they are: "a%20b c"
    // becomes "a%20b%20c" and not "a%2520b%20c".
    if (c < 0x20 || c > 0x7E || in_set(c)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Each set holds the printable characters that must be escaped in one part of the address;
// controls and non-ASCII bytes are handled by `percent_encode` itself. The path set builds on the
// query set and the userinfo set on the path set, so a character added to `query_set` spreads to
// those too.
bool fragment_set(unsigned char c) { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool query_set(unsigned char c) { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool special_query_set(unsigned char c) { return query_set(c) || c == '\''; }
bool path_set(unsigned char c) { return query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
bool userinfo_set(unsigned char c) {
  return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
}

// ---- IPv4

// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" counts as zero. A lone "0" does not reach this with an empty part, since the octal
  // branch needs at least two characters.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (radix == 16 && ascii_hex(c)) digit = hex_value(c);
    if (radix == 10 && ascii_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    // A digit outside the radix refuses the part, so "08" is an error and not decimal 8.
    if (digit < 0) return std::nullopt;
    // Anything past 2^32 fails later; stop growing well before overflow.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Keeps empty parts, and gives one empty part for empty text, so callers may use `back()` without
// checking. The views point into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a domain must be read as IPv4, looking at the last part alone. "a.1" answers
// true and then fails in `parse_ipv4`, so it cannot pass as a name. One trailing dot is skipped,
// as in "1.2.3.4.".
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), ascii_hex);
  }
  return false;
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  const std::uint64_t last = numbers.back();
  // The bound is 2^32 for one part, 2^24 for two, 2^16 for three and 2^8 for four. It also catches
  // values capped at 2^40 by `ipv4_number`.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail("invalid IPv4 address");
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

// ---- IPv6

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  const auto bad = [] { return fail("invalid IPv6 address"); };
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Reads past the end give '\0', which is neither a hex digit, a dot nor a colon, so the tests
  // below need no bounds check of their own.
  const auto at = [&](std::size_t k) -> char { return k < input.size() ? input[k] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return bad();
    i = 2;
    // "::" takes up one piece itself, and `compress` remembers the index just after it. The pieces
    // that follow are stored there for now and moved to the end once their number is known.
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return bad();
    if (input[i] == ':') {
      if (compress) return bad();
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits are taken. A fifth is then neither ':' nor the end, so "12345" is
    // refused below.
    while (length < 4 && ascii_hex(at(i))) {
      value = value * 16 + hex_value(input[i]);
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      if (length == 0) return bad();
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so the position goes
      // back to read them again as decimal. The tail fills two pieces, hence the limit of 6 on
      // `piece`.
      i -= length;
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (i < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return bad();
          }
        }
        if (!ascii_digit(at(i))) return bad();
        // A number that is already 0 may not take another digit, which refuses leading zeros such
        // as "01". Checking 255 after each digit also keeps the value from overflowing.
        while (ascii_digit(at(i))) {
          const unsigned number = input[i] - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return bad();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return bad();
          ++i;
        }
        // Two decimal numbers share one piece: "1.2" gives 0x01, then 0x0102, and `piece` advances
        // after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single colon at the end is refused. In "1::" the second colon is still ahead here, and
      // the next turn of the loop takes it as the compression.
      if (i >= input.size()) return bad();
    } else if (i < input.size()) {
      return bad();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros between. For "1::2:3"
    // `compress` is 2 and `piece` is 4, so two swaps carry index 3 to 7 and index 2 to 6, giving
    // 1:0:0:0:0:0:2:3.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece written as "0", and the strict comparison below keeps
  // the earlier of two equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // After another piece its own ':' is already written, so one more completes "::". At index 0
      // nothing precedes it and both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out;
}

// ---- domains

Result<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered(domain);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  // Plain ASCII names skip ICU. A name with "xn--" in any case still goes through it, because the
  // encoded label has to be validated.
  if (ascii && lowered.find("xn--") == std::string::npos) return lowered;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
  if (U_FAILURE(status)) return fail("invalid international domain name");
  // If the result does not fit this buffer, ICU reports a failing status and the name is refused,
  // not cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen places and DNS lengths are not checked by browsers.
  const std::uint32_t ignored = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // ICU reports two kinds of trouble: `status` for a failed call and `info.errors` for a name that
  // breaks the rules. Both must be checked before `length` is used.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return fail("invalid international domain name");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// ---- paths

bool single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }
// The escaped spellings count as dots too, so "%2E%2e" climbs one level just as ".." does.
bool double_dot(std::string_view segment) {
  std::string lowered(segment);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// The path of a hierarchical address: segments percent-encoded, "." and ".."
// resolved, backslashes read as slashes in special schemes.
std::string hierarchical_path(std::string_view input, bool special) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) start = 1;
  if (input.empty()) return special ? "/" : "";
  for (;;) {
    std::size_t end = start;
    while (end < input.size() && input[end] != '/' && !(special && input[end] == '\\')) ++end;
    const std::string_view segment = input.substr(start, end - start);
    const bool last = end >= input.size();
    if (double_dot(segment)) {
      // At the root there is nothing to remove, so extra ".." segments have no effect: "/../../a"
      // becomes "/a".
      if (!segments.empty()) segments.pop_back();
      // An address ending in a dot segment names a folder, and the empty segment keeps its closing
      // slash: "/a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, path_set));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here, which keeps the subtraction of 2 below from wrapping around.
    if (input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address.ok()) return address.error();
    return "[" + serialise_ipv6(*address) + "]";
  }
  if (!special) {
    for (const char c : input) {
      if (forbidden_host(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    return percent_encode(input, [](unsigned char) { return false; });
  }
  if (input.empty()) return fail("empty host");
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii.ok()) return ascii.error();
  if (ascii->empty()) return fail("empty host");
  for (const char c : *ascii) {
    if (forbidden_domain(static_cast<unsigned char>(c))) return fail("invalid domain character");
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(*ascii);
}

Result<WebAddress> parse(std::string_view raw) {
  // Blanks and control characters around the address go, and tabs and line
  // breaks inside it, as a browser's address bar does.
  std::string text;
  {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    for (std::size_t i = begin; i < end; ++i) {
      if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') text.push_back(raw[i]);
    }
  }
  WebAddress url;
  std::size_t i = 0;
  if (text.empty() || !ascii_alpha(text[0])) return fail("relative URL without a base");
  while (i < text.size() && (ascii_alpha(text[i]) || ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    url.scheme.push_back(lower(text[i]));
    ++i;
  }
  // Text like "example.com/x" stops at the slash and is refused, while "localhost:8080" passes
  // with "localhost" as its scheme and "8080" as an opaque path.
  if (i >= text.size() || text[i] != ':') return fail("relative URL without a base");
  ++i;
  const bool special = is_special(url.scheme);
  std::string_view rest = std::string_view(text).substr(i);
  const auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  bool has_authority = false;
  if (special && url.scheme != "file") {
    while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && slash(rest[0]) && slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last '@' separates the credentials, so earlier ones belong to them: "a@b@host" has
    // username "a%40b" and host "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      const auto colon = userinfo.find(':');
      url.username = percent_encode(userinfo.substr(0, colon), userinfo_set);
      if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), userinfo_set);
      if (authority.empty()) return fail("empty host");
    }
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    // Colons inside brackets belong to an IPv6 address, so "[::1]:80" splits at the one before 80.
    bool inside_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') inside_brackets = true;
      if (authority[k] == ']') inside_brackets = false;
      if (authority[k] == ':' && !inside_brackets) {
        host_text = authority.substr(0, k);
        port_text = authority.substr(k + 1);
        break;
      }
    }
    if (url.scheme == "file") {
      if (port_text) return fail("invalid port number");
      auto host = host_text.empty() ? Result<std::string>(std::string()) : parse_host(host_text, true);
      if (!host.ok()) return host.error();
      // "localhost" in a file address means the same as no host name, so both are stored as an
      // empty host, which is still distinct from having none.
      url.host = *host == "localhost" ? std::string() : *host;
    } else {
      if (special && host_text.empty()) return fail("empty host");
      auto host = parse_host(host_text, special);
      if (!host.ok()) return host.error();
      url.host = std::move(*host);
    }
    if (port_text && !port_text->empty()) {
      std::uint32_t port = 0;
      for (const char c : *port_text) {
        if (!ascii_digit(c)) return fail("invalid port number");
        port = port * 10 + (c - '0');
        // Checked after each digit, so a long run of digits cannot overflow `port`.
        if (port > 65535) return fail("invalid port number");
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(port)) url.port = static_cast<std::uint16_t>(port);
    }
  }

  // The fragment has to be cut before the query, since a '?' after '#' is part of the fragment:
  // "p#a?b" has no query.
  const auto fragment_at = rest.find('#');
  if (fragment_at != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(fragment_at + 1), fragment_set);
    rest = rest.substr(0, fragment_at);
  }
  const auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    url.query = percent_encode(rest.substr(query_at + 1), special ? special_query_set : query_set);
    rest = rest.substr(0, query_at);
  }
  if (special || has_authority || (!rest.empty() && rest.front() == '/')) {
    url.path = hierarchical_path(rest, special);
  } else {
    url.path = percent_encode(rest, [](unsigned char) { return false; });  // an opaque path
  }
  return url;
}

std::string WebAddress::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    // Without a host, a path starting with "//" would be read back as an authority. The "/." in
    // front prevents this and disappears when parsed: "foo:/.//bar" has path "//bar" and is
    // written the same way again.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace quorvane_agent::web
