#pragma once
// The facts the feedback dialog shows, and the mail address that opens the
// user's mail program with the message written in the page.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane_lib::feedback {

// Where feedback goes.
inline constexpr std::string_view kAddress = "feedback@quorvane.org";

struct FeedbackInfo {
  std::string to;
  std::string version;
  std::string system;
  std::string chip;
};
nlohmann::ordered_json to_json(const FeedbackInfo& info);

// The system's name from a SystemVersion.plist text: "macOS {version}", or
// "macOS" when the version cannot be found in it.
std::string macos_from_plist(std::string_view plist);

// The system's name from an os-release text (PRETTY_NAME, else NAME), or
// "Linux" when neither is there.
std::string linux_from_os_release(std::string_view os_release);

// What this machine is: the plist where one exists, else /etc/os-release,
// and the processor from uname.
FeedbackInfo info(std::string version);

// A subject or body as a mail address carries it: line ends as CR LF, every
// byte but letters, digits and "-._~" percent-encoded.
std::string mail_text(std::string_view text);

// "mailto:{address}?subject={}&body={}", the body cut after its 6,000th
// character.
std::string mailto(std::string_view subject, std::string_view body);

}  // namespace quorvane_lib::feedback
