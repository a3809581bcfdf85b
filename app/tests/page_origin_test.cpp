/*
 * Checks page_origin, which turns an address and two flags, whether a development run is asked for
 * and whether this is a development build, into an origin or a refusal. With no development run
 * asked for, the address has no effect and the origin is empty. A release build refuses the
 * request, and a development build grants it only for plain http on a loopback host.
 */
#include "app/page_origin.hpp"

#include <gtest/gtest.h>

namespace quorvane_lib {
namespace {

TEST(PageOrigin, EmbeddedPagesUnlessADevelopmentRunIsAsked) {
  for (bool development_build : {false, true}) {
    auto origin = page_origin("http://localhost:1420/", false, development_build);
    ASSERT_TRUE(origin.ok()) << origin.message();
    // The empty string is a successful answer, distinct from a refusal, which carries a message.
    EXPECT_EQ(*origin, "");
  }
}

TEST(PageOrigin, ReleaseBuildRefusesEveryDevelopmentAddress) {
  for (const char* url : {"http://localhost:1420/", "http://127.0.0.1:5173/", "https://example.org/"}) {
    auto origin = page_origin(url, true, false);
    ASSERT_FALSE(origin.ok()) << url;
    EXPECT_NE(origin.message().find("never loads"), std::string::npos) << origin.message();
    EXPECT_NE(origin.message().find(url), std::string::npos) << origin.message();
  }
}

TEST(PageOrigin, DevelopmentBuildShowsOnlyThisComputersServer) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://localhost:1420/", "http://localhost:1420"},
      {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
      {"http://[::1]:1420/", "http://[::1]:1420"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost/", "http://localhost"},
      // A remote page would hold the page mark and pass the command gate.
      {"http://example.org:1420/", nullptr},
      {"https://localhost:1420/", nullptr},
      {"ws://localhost:1420/", nullptr},
      {"http://user@localhost:1420/", nullptr},
      {"localhost:1420", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = page_origin(c.url, true, true);
    if (c.origin == nullptr) {
      // gtest evaluates the streamed text only when the assertion fails, so *origin is read only
      // when there is a value.
      ASSERT_FALSE(origin.ok()) << c.url << " gave " << *origin;
      EXPECT_NE(origin.message().find("not an http address on this computer"), std::string::npos) << origin.message();
    } else {
      ASSERT_TRUE(origin.ok()) << c.url << ": " << origin.message();
      EXPECT_EQ(*origin, c.origin) << c.url;
    }
  }
}

}  // namespace
}  // namespace quorvane_lib
