// The update service's manifest read strictly, and release versions in
// their order.

#include <gtest/gtest.h>

#include "app/tests/updater_fixture.hpp"
#include "app/updater/manifest.hpp"
#include "app/updater/version.hpp"

namespace quorvane_updater {
namespace {

using testing::Minisign;

// The base for the tests below: a manifest that reads without error, from which each bad case
// departs in one respect. It also lists a second platform, so the reader has to pick the
// linux-x86_64 entry.
nlohmann::json manifest(const std::string& version = "0.2.0",
                        const std::string& url = "https://releases.example/quorvane-0.2.0-linux-x86_64.tar.gz") {
  // In nlohmann::json a braced list whose elements are all pairs starting with a string becomes an
  // object, so these nested lists are objects and not arrays.
  return {{"version", version},
          {"notes", "<b>Faster</b> proofs"},
          {"pub_date", "2026-12-01T00:00:00Z"},
          {"platforms",
           {{"darwin-aarch64", {{"url", "https://releases.example/mac.tar.gz"}, {"signature", "eA=="}}},
            {"linux-x86_64", {{"url", url}, {"signature", Minisign::encode("untrusted comment: x\n")}}}}}};
}

TEST(UpdateManifest, a_published_release_is_read_whole_and_its_notes_kept_as_written) {
  auto read = read_manifest(manifest().dump(), false);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->version_text, "0.2.0");
  EXPECT_EQ(read->notes, "<b>Faster</b> proofs");
  EXPECT_EQ(read->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(read->url, "https://releases.example/quorvane-0.2.0-linux-x86_64.tar.gz");
  // The manifest carries the signature in base64, and the reader hands it on decoded. `raw` below
  // keeps the whole document, the entry for the other platform included.
  EXPECT_EQ(read->signature, "untrusted comment: x\n");
  EXPECT_EQ(read->raw, manifest());
  EXPECT_EQ(expected_trusted_comment("0.2.0"), "quorvane 0.2.0 linux-x86_64");
}

TEST(UpdateManifest, anything_but_a_whole_manifest_is_refused_with_its_reason) {
  // Each variant is its own copy of the good manifest with one key removed or changed, so the
  // error can be traced to that change.
  auto without_linux = manifest();
  without_linux["platforms"].erase("linux-x86_64");
  auto without_signature = manifest();
  without_signature["platforms"]["linux-x86_64"].erase("signature");
  auto bad_signature = manifest();
  bad_signature["platforms"]["linux-x86_64"]["signature"] = "not base64!";
  auto numeric_notes = manifest();
  numeric_notes["notes"] = 5;
  struct Case {
    std::string name;
    std::string text;
    // Passed on as the second argument of `read_manifest`. It allows plain http to a loopback
    // address, and it changes the wording of the refusal for other addresses.
    bool loopback_http;
    std::string error;
  };
  // The 10 MB text is a valid JSON string, so it must fail for its size before anyone notices that
  // it is not an object. A key given twice fits JSON's grammar but must still be refused as
  // invalid. For plain http, one case has the flag without a loopback address and another a
  // loopback address without the flag; neither is enough alone.
  const std::vector<Case> cases{
      {"not JSON", "<html>", false, "the update manifest is not valid JSON: line 1, column 1"},
      {"a key twice", R"({"version": "0.2.0", "version": "0.3.0"})", false, "the update manifest is not valid JSON: line 1"},
      {"10 MB", "\"" + std::string(10'000'000, 'x') + "\"", false, "the update manifest is larger than 1048576 bytes"},
      {"a list", "[]", false, "the update manifest must be an object"},
      {"no linux-x86_64", without_linux.dump(), false, "the update manifest has no download for linux-x86_64"},
      {"no signature", without_signature.dump(), false, "missing key signature"},
      {"a signature that is not base64", bad_signature.dump(), false, "signature for linux-x86_64 is not base64"},
      {"an empty version", manifest("").dump(), false, "the update manifest's version \"\" is not a version"},
      {"a version that is not semantic", manifest("v1.2").dump(), false, "v1.2 is not a version"},
      {"notes that are not text", numeric_notes.dump(), false, "notes must be a string"},
      {"plain http", manifest("0.2.0", "http://releases.example/q.tar.gz").dump(), false,
       "the update manifest's download http://releases.example/q.tar.gz is not an https address"},
      {"plain http off loopback in a test build", manifest("0.2.0", "http://releases.example/q.tar.gz").dump(), true,
       "is neither an https address nor a loopback one"},
      {"loopback http outside a test build", manifest("0.2.0", "http://127.0.0.1:47611/q.tar.gz").dump(), false,
       "is not an https address"},
      {"a file address", manifest("0.2.0", "file:///etc/passwd").dump(), true, "is neither an https address"},
  };
  for (const auto& c : cases) {
    auto read = read_manifest(c.text, c.loopback_http);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_NE(read.message().find(c.error), std::string::npos) << c.name << ": " << read.message();
  }
  // With the flag and a loopback address together, http is accepted, for IPv4 and for an IPv6
  // address in brackets.
  EXPECT_TRUE(read_manifest(manifest("0.2.0", "http://127.0.0.1:47611/q.tar.gz").dump(), true).ok());
  EXPECT_TRUE(read_manifest(manifest("0.2.0", "http://[::1]:47611/q.tar.gz").dump(), true).ok());
}

TEST(UpdateVersion, versions_are_ordered_by_semantic_precedence) {
  // Each comes before the next.
  const std::vector<std::string> ordered{"0.1.0",         "0.1.1",      "0.2.0",      "0.10.0",     "1.0.0-alpha",
                                         "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                                         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",      "2.0.0"};
  // Only neighbours are compared, 12 pairs from 13 versions. The list holds pairs that plain text
  // order would get wrong: 0.2.0 comes before 0.10.0, beta.2 before beta.11, and 1.0.0-rc.1 before
  // 1.0.0. Both directions are checked, and only the sign of the result counts.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = Version::parse(ordered[i]);
    auto b = Version::parse(ordered[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok()) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compare(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after the plus sign has no part in precedence, so the two are equal although
  // their texts differ.
  EXPECT_EQ(compare(*Version::parse("1.2.3+build.7"), *Version::parse("1.2.3")), 0);
  // Among these are leading zeros in a number (01.2.3) and in a pre-release part (1.2.3-01), and
  // parts left empty. The last major number is above 18446744073709551615, the most 64 bits can
  // hold, and must be refused rather than wrapped round.
  for (std::string bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3+", "1..3",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(Version::parse(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace quorvane_updater
