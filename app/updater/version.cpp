/*
 * Turns version text into numbers and identifiers, and ranks two such values by semantic-version
 * precedence. Parsing cuts from the outside in: build data is checked and dropped, the pre-release
 * is split off, and what is left must be three numbers. Comparing leans on what parsing refused:
 * numeric identifiers are ranked by length, which is right only while they carry no leading zeros.
 */
#include "app/updater/version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace quorvane_updater {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, within 64 bits.
bool number(std::string_view text, std::uint64_t& out) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
  // Overflow comes back as an error instead of wrapping: 18446744073709551615 is accepted and
  // 18446744073709551616 is refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty pieces are kept, so "1..2" gives three parts and an empty text gives one empty part; the
// callers' checks then refuse them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

quorvane_base::Result<Version> Version::parse(std::string_view text) {
  auto wrong = [&] { return quorvane_base::fail(fmt::format("{} is not a version (like 1.2.3).", text.empty() ? "\"\"" : text)); };
  std::string_view rest = text;
  // Build data has to go first because it may hold dashes itself: "1.2.3+a-b" has no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return wrong();
    }
    rest = rest.substr(0, plus);
  }
  Version version;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // "rc.01" is refused for its leading zero, while "0" and "01a" pass, the latter being a
      // word.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return wrong();
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !number(core[0], version.major) || !number(core[1], version.minor) ||
      !number(core[2], version.patch)) {
    return wrong();
  }
  return version;
}

int compare(const Version& a, const Version& b) {
  auto order = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release comes after every pre-release of it.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return order(a.pre_release.empty() ? 1 : 0, b.pre_release.empty() ? 1 : 0);
  }
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool x_number = all_digits(x);
    const bool y_number = all_digits(y);
    if (x_number && y_number) {
      // Compared by length first: no leading zeros, and no 64-bit limit.
      if (int c = order(x.size(), y.size())) return c;
      // With equal lengths and digits only, text order is numeric order: "9" against "10" was
      // settled by length, "10" against "12" is settled here.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (x_number != y_number) {
      return x_number ? -1 : 1;  // numbers come before words
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // The shared identifiers are equal, so the longer list comes later: 1.0.0-rc before 1.0.0-rc.1.
  return order(a.pre_release.size(), b.pre_release.size());
}

}  // namespace quorvane_updater
