// Only web and mail addresses reach the desktop's opener, exactly as
// given; everything the desktop would run or show from disk never does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/opener.hpp"

namespace quorvane_shell {
namespace {

// Stands in for the desktop and notes each address it is asked to launch. The opener's function
// holds this object's address, so a Recording must stay where it was made: a copy's opener would
// still write into the first one's list.
struct Recording {
  std::vector<std::string> launched;
  Opener opener{[this](const std::string& uri) -> quorvane_base::Result<void> {
    launched.push_back(uri);
    return {};
  }};
};

TEST(Opener, web_and_mail_addresses_reach_the_desktop_unchanged) {
  const char* addresses[] = {
      "https://quorvane.org/download",
      "http://example.org/a?b=c#d",
      "HTTPS://Example.org/",
      "https://user@example.org:8443/p/x.desktop",
      "mailto:feedback@quorvane.org?subject=a%20b&body=x%0D%0Ay",
      "MAILTO:someone@example.org",
  };
  for (const char* address : addresses) {
    Recording recording;
    EXPECT_TRUE(recording.opener.open(address).ok()) << address;
    EXPECT_EQ(recording.launched, std::vector<std::string>{address});
  }
}

TEST(Opener, hostile_addresses_never_reach_the_desktop) {
  const struct {
    const char* address;
    // Null where only the refusal counts and not its wording. "Not an address" answers text
    // without a usable form, such as a bare path or https: without its slashes; "Only web pages"
    // answers a well-formed address of another scheme.
    const char* refusal;
  } cases[] = {
      {"file:///etc/passwd", "Only web pages and mail addresses are opened, not file:///etc/passwd"},
      {"FILE:///home/u/.local/share/applications/evil.desktop", nullptr},
      {"/usr/share/applications/evil.desktop", "Not an address: /usr/share/applications/evil.desktop"},
      {"evil.desktop", nullptr},
      {"~/.local/share/applications/evil.desktop", nullptr},
      {"javascript:alert(1)", "Only web pages and mail addresses are opened, not javascript:alert(1)"},
      {"JavaScript:alert(document.cookie)", nullptr},
      {"data:text/html,%3Cscript%3Ealert(1)%3C/script%3E", nullptr},
      {"vbscript:msgbox", nullptr},
      {"kvdview://localhost/v1", nullptr},
      {"quorvane://localhost/index.html", nullptr},
      {"ipc://localhost/ask", nullptr},
      {"ftp://example.org/file", nullptr},
      {"smb://server/share", nullptr},
      {"ssh://host", nullptr},
      {"steam://run/1", nullptr},
      {"tel:+441234", nullptr},
      {"https:evil.desktop", "Not an address: https:evil.desktop"},
      {"https://", nullptr},
      {"http:///etc/passwd", nullptr},
      {" https://example.org", nullptr},
      {"https://example.org/\nfile:///etc/passwd", nullptr},
      {"https://exa mple.org/", nullptr},
      {"", "Not an address: "},
      {"mailto", nullptr},
  };
  for (const auto& c : cases) {
    Recording recording;
    auto opened = recording.opener.open(c.address);
    EXPECT_FALSE(opened.ok()) << c.address;
    if (!opened.ok() && c.refusal) {
      EXPECT_EQ(opened.message(), c.refusal);
    }
    // Checked apart from the result, since an opener could launch an address and still report
    // failure.
    EXPECT_TRUE(recording.launched.empty()) << c.address;
  }
}

TEST(Opener, the_desktops_failure_is_the_answer_and_long_addresses_are_cut_in_refusals) {
  // This opener fails whenever it is reached, so its own message coming back shows that the mail
  // address passed the check.
  Opener failing([](const std::string&) -> quorvane_base::Result<void> {
    return quorvane_base::fail("The address could not be opened: no mail program");
  });
  EXPECT_EQ(failing.open("mailto:a@b.org").message(), "The address could not be opened: no mail program");

  // A refused address is shown cut after 200 bytes, never inside a character.
  std::string long_address = "file:///" + std::string(191, 'a') + "\u00e9\u00e9";
  // The prefix is 8 bytes and the letters 191, 199 in all. The first é takes bytes 200 and 201, so
  // a cut at 200 would split it; the text therefore ends after the letters, and the ellipsis
  // follows.
  auto refused = failing.open(long_address);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Not an address: file:///" + std::string(191, 'a') + "\u2026");
}

}  // namespace
}  // namespace quorvane_shell
