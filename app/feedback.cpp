/*
 * Gathers the version, system name and processor shown with a feedback message, and builds the
 * mail address that carries the message. info chooses the source of the system name, and the two
 * parsers fall back to a plain "macOS" or "Linux" instead of failing. mailto shortens the body and
 * sends it and the subject through mail_text. Nothing is kept between calls.
 */
#include "app/feedback.hpp"

#include <glib.h>
#include <sys/utsname.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace quorvane_lib::feedback {

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  // Text that is not UTF-8 (a binary plist) counts as none.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return {};
  return text;
}

// Trims Unicode white space at both ends.
std::string trim(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin))) {
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  return std::string(begin, end);
}

}  // namespace

nlohmann::ordered_json to_json(const FeedbackInfo& info) {
  return {{"to", info.to}, {"version", info.version}, {"system", info.system}, {"chip", info.chip}};
}

std::string macos_from_plist(std::string_view plist) {
  auto key = plist.find("<key>ProductVersion</key>");
  if (key == std::string_view::npos) return "macOS";
  // Takes the first string element after the key, so "<key>ProductVersion</key>
  // <string>14.5</string>" gives "macOS 14.5".
  auto open = plist.find("<string>", key);
  if (open == std::string_view::npos) return "macOS";
  open += std::string_view("<string>").size();
  auto close = plist.find("</string>", open);
  if (close == std::string_view::npos) return "macOS";
  std::string version = trim(plist.substr(open, close - open));
  return version.empty() ? "macOS" : "macOS " + version;
}

std::string linux_from_os_release(std::string_view os_release) {
  std::string name;
  std::istringstream in{std::string(os_release)};
  for (std::string line; std::getline(in, line);) {
    for (const char* key : {"PRETTY_NAME=", "NAME="}) {
      // Searching at position 0 only matches the start of the line, so "NAME=" is not found inside
      // "PRETTY_NAME=".
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(std::strlen(key));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (std::string_view(key) == "PRETTY_NAME=" && !value.empty()) return value;
      // Kept only as a fallback: a PRETTY_NAME on a later line still wins.
      if (name.empty()) name = value;
    }
  }
  return name.empty() ? "Linux" : name;
}

FeedbackInfo info(std::string version) {
  FeedbackInfo out{std::string(kAddress), std::move(version), {}, {}};
  std::string plist = read_text("/System/Library/CoreServices/SystemVersion.plist");
  // An empty text stands for a file that is missing, empty or not UTF-8; each leads to os-release.
  out.system = !plist.empty() ? macos_from_plist(plist)
                              : linux_from_os_release(read_text("/etc/os-release"));
  struct utsname machine {};
  out.chip = uname(&machine) == 0 ? machine.machine : "unknown";
  return out;
}

std::string mail_text(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: keep the LF
    // Both "a\nb" and "a\r\nb" come out as "a%0D%0Ab"; a CR without an LF after it stays as it is.
    if (text[i] == '\n') lines += '\r';
    lines += text[i];
  }
  std::string out;
  // Read as unsigned, so that bytes above 127 format as two hex digits: "é" becomes "%C3%A9".
  for (unsigned char c : lines) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string mailto(std::string_view subject, std::string_view body) {
  // Cut after the 6,000th character, never inside one.
  const char* end = body.data() + body.size();
  const char* at = body.data();
  // The limit counts characters before encoding, so no escape is cut in half, but the address can
  // be far longer: 6,000 times "é" takes 36,000 characters.
  for (int n = 0; n < 6000 && at < end; ++n) {
    const char* next = g_utf8_find_next_char(at, end);
    at = next ? next : end;
  }
  std::string_view kept = body.substr(0, static_cast<size_t>(at - body.data()));
  return fmt::format("mailto:{}?subject={}&body={}", kAddress, mail_text(subject), mail_text(kept));
}

}  // namespace quorvane_lib::feedback
