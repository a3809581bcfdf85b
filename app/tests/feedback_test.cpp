#include <gtest/gtest.h>

#include "app/feedback.hpp"

namespace {

using namespace quorvane_lib::feedback;

TEST(Feedback, the_system_version_is_searched_in_the_plist_text) {
  const std::string key = "<key>ProductVersion</key>";
  struct Case {
    std::string plist;
    std::string system;
  };
  const Case cases[] = {
      {"<dict>" + key + "<string>14.5</string></dict>", "macOS 14.5"},
      {key + "\n\t<string> 14.5 </string>", "macOS 14.5"},
      {key + "<string>\u2003 13.6.1\u00a0</string>", "macOS 13.6.1"},
      {key + "<string></string>", "macOS"},
      {key + "<string>   </string>", "macOS"},
      {key + "<integer>14</integer>", "macOS"},
      {key + "<string>14.5", "macOS"},
      {"<key>productversion</key><string>14.5</string>", "macOS"},
      {"", "macOS"},
  };
  for (const auto& c : cases) EXPECT_EQ(macos_from_plist(c.plist), c.system) << c.plist;
}

TEST(Feedback, the_linux_system_name_comes_from_os_release) {
  EXPECT_EQ(linux_from_os_release("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(linux_from_os_release("NAME=Arch\n"), "Arch");
  EXPECT_EQ(linux_from_os_release(""), "Linux");
  auto here = info("0.1.0");
  EXPECT_EQ(here.to, kAddress);
  EXPECT_EQ(here.version, "0.1.0");
  EXPECT_FALSE(here.system.empty());
  EXPECT_FALSE(here.chip.empty());
  EXPECT_EQ(to_json(here).dump().substr(0, 6), "{\"to\":");
}

TEST(Feedback, mail_text_normalises_line_ends_and_encodes_every_other_byte) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"a b", "a%20b"},
      {"x\ny", "x%0D%0Ay"},
      {"x\r\ny", "x%0D%0Ay"},
      {"x\ry", "x%0Dy"},
      {"x\r\r\ny", "x%0D%0D%0Ay"},
      {"caf\u00e9", "caf%C3%A9"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"a&b=c?d+e/f", "a%26b%3Dc%3Fd%2Be%2Ff"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mail_text(c.text), c.encoded) << c.text;
}

TEST(Feedback, the_address_keeps_its_form_and_cuts_the_body_at_6000_characters) {
  const std::string prefix = "mailto:" + std::string(kAddress) + "?subject=";
  EXPECT_EQ(mailto("", ""), prefix + "&body=");
  EXPECT_EQ(mailto("Hi there", "x\ny"), prefix + "Hi%20there&body=x%0D%0Ay");

  std::string long_body(7000, 'a');
  EXPECT_EQ(mailto("s", long_body), prefix + "s&body=" + std::string(6000, 'a'));

  std::string two_byte;
  for (int i = 0; i < 6000; ++i) two_byte += "\u00e9";
  std::string encoded;
  for (int i = 0; i < 6000; ++i) encoded += "%C3%A9";
  EXPECT_EQ(mailto("s", two_byte), prefix + "s&body=" + encoded);
  EXPECT_EQ(mailto("s", two_byte + "\u00e9\u00e9"), prefix + "s&body=" + encoded);
  // The subject is never cut.
  EXPECT_EQ(mailto(std::string(7000, 'b'), ""), prefix + std::string(7000, 'b') + "&body=");
}

}  // namespace
