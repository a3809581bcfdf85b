#include "base/sha256.hpp"

#include <gtest/gtest.h>

#include "base/tests/temp_folder.hpp"

namespace quorvane_base {
namespace {

using testing::TempFolder;
using testing::write_text;

struct Vector {
  std::string input;
  const char* digest;
};

// FIPS 180-2 examples, plus the empty input.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, digests_match_the_standard_vectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.input.substr(0, 20));
    EXPECT_EQ(sha256_hex(v.input), v.digest);
    EXPECT_EQ(hex_lower(sha256(v.input)), v.digest);
    // The same digest when the bytes arrive in uneven pieces.
    Sha256 hasher;
    for (std::size_t at = 0, step = 1; at < v.input.size();
         at += step, step = step * 3 % 1009 + 1) {
      hasher.update(std::string_view(v.input).substr(at, step));
    }
    EXPECT_EQ(hex_lower(hasher.finish()), v.digest);
  }
}

TEST(Sha256, files_are_digested_in_pieces) {
  TempFolder folder;
  write_text(folder / "big", std::string(1000000, 'a'));
  write_text(folder / "empty", "");
  EXPECT_EQ(*sha256_file_hex(folder / "big"), kVectors[3].digest);
  EXPECT_EQ(*sha256_file_hex(folder / "empty"), kVectors[0].digest);
  auto missing = sha256_file_hex(folder / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "Could not read " + (folder / "missing").string() + ": No such file or directory.");
}

TEST(Base64, encodes_the_rfc_4648_vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [input, encoded] : cases) EXPECT_EQ(base64_encode(input), encoded) << encoded;
}

TEST(Base64, long_input_has_fill_only_at_the_end) {
  // Longer than one internal piece, with one byte over a multiple of three.
  const std::string input(3 * 65536 * 2 + 1, '\0');
  std::string expected;
  for (std::size_t i = 0; i < input.size() / 3; ++i) expected += "AAAA";
  expected += "AA==";
  EXPECT_EQ(base64_encode(input), expected);
}

}  // namespace
}  // namespace quorvane_base
