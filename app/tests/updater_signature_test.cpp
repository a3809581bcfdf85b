// Update signatures made by Debian's minisign with a test key pair: both of
// its forms verify, and every way of tampering with the file, the signature
// or its trusted comment is refused.

#include <gtest/gtest.h>

#include "app/tests/updater_fixture.hpp"
#include "app/updater/minisign.hpp"

namespace quorvane_updater {
namespace {

using testing::Minisign;
using testing::TempFolder;
using testing::write_text;

// Shares a temporary folder, one minisign key pair and an artefact on disk; gtest builds a new
// fixture for each test, so a file changed in one test does not reach another.
class UpdateSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, which is why the tests can use keys
    // without checking that it is set.
    if (!Minisign::program()) GTEST_SKIP() << "minisign is not installed";
    keys.emplace(folder.path(), "update");
    write_text(artefact, std::string(200'000, 'q') + "release");
  }

  // Checks `artefact` against `signature_text` with the configured key.
  quorvane_base::Result<void> verify(const std::string& signature_text) {
    // The first step that fails gives the answer, so a refusal's text tells whether the key, the
    // signature's form or the check against the file stopped it.
    auto key = PublicKey::from_config(keys->config_key());
    if (!key.ok()) return key.error();
    auto signature = Signature::parse(signature_text);
    if (!signature.ok()) return signature.error();
    return verify_file(*key, *signature, artefact);
  }

  TempFolder folder;
  std::optional<Minisign> keys;
  std::filesystem::path artefact = folder / "quorvane-0.2.0-linux-x86_64.tar.gz";
};

// Line `index` of a signature file replaced by `line`.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Collects the text before each newline; anything after the last newline is dropped. A minisign
  // signature file gives four lines: 0 untrusted comment, 1 signature, 2 trusted comment, 3 global
  // signature.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines[index] = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A base64 line with byte `at` of its decoded bytes changed.
std::string flip_byte(const std::string& line, std::size_t at) {
  auto bytes = Minisign::decode(line);
  // XOR with 1 turns the lowest bit over, so the byte is sure to differ, and the result is encoded
  // again so that the line stays valid base64 and gets past parsing.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return Minisign::encode(bytes);
}

std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  // index must name a line the text has: a failed find gives npos, and adding 1 wraps it to 0, the
  // start of the text.
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(UpdateSignature, both_forms_made_by_minisign_verify_and_keep_their_trusted_comment) {
  for (bool legacy : {false, true}) {
    auto text = keys->sign(artefact, "quorvane 0.2.0 linux-x86_64", legacy);
    auto signature = Signature::parse(text);
    ASSERT_TRUE(signature.ok()) << signature.message();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "quorvane 0.2.0 linux-x86_64");
    auto verified = verify(text);
    EXPECT_TRUE(verified.ok()) << (legacy ? "legacy: " : "pre-hashed: ") << verified.message();
  }
}

TEST_F(UpdateSignature, every_tampering_is_refused_with_its_reason) {
  const auto good = keys->sign(artefact, "quorvane 0.2.0 linux-x86_64");
  Minisign other(folder.path(), "other");
  const auto by_other = other.sign(artefact, "quorvane 0.2.0 linux-x86_64");
  // The other key's signature carrying this key's id: the id matches, the
  // signature does not.
  auto other_line = Minisign::decode(line_of(by_other, 1));
  auto own_line = Minisign::decode(line_of(good, 1));
  // A decoded signature line is 2 bytes of algorithm, 8 of key id and 64 of signature, so
  // positions 2 to 9 are replaced and the other key's signature bytes stay.
  other_line.replace(2, 8, own_line.substr(2, 8));

  struct Case {
    std::string name;
    std::string signature;
    std::string artefact_suffix;  // appended to the file before checking
    std::string error;
  };
  // The global signature covers the signature bytes and the trusted comment, and the expected
  // errors show it is checked before the file: a change at byte 20, inside the signature, is
  // reported as a trusted comment mismatch, while a changed file with an intact signature text
  // gets as far as the file check.
  const std::vector<Case> cases{
      {"a flipped byte in the artefact", good, "!", "its signature does not match the downloaded file"},
      {"a flipped byte in the signature", with_line(good, 1, flip_byte(line_of(good, 1), 20)), "",
       "its signature's trusted comment does not match the signature"},
      {"another trusted comment", with_line(good, 2, "trusted comment: quorvane 9.0.0 linux-x86_64"), "",
       "its signature's trusted comment does not match the signature"},
      {"a flipped byte in the global signature", with_line(good, 3, flip_byte(line_of(good, 3), 5)), "",
       "its signature's trusted comment does not match the signature"},
      {"another key", by_other, "", "it was signed with another key"},
      {"another key under this key's id", with_line(by_other, 1, Minisign::encode(other_line)), "",
       "its signature's trusted comment does not match the signature"},
      {"a truncated signature", good.substr(0, good.size() / 2), "", "the signature is not a minisign signature"},
      {"an empty signature", "", "", "the signature is not a minisign signature"},
      {"another algorithm", with_line(good, 1, Minisign::encode("Xd" + own_line.substr(2))), "",
       "the signature is not a minisign signature (its algorithm is neither Ed nor ED)"},
  };
  const auto original = testing::read_text(artefact);
  for (const auto& c : cases) {
    // Written afresh from original, so one case's suffix does not carry over into the next.
    write_text(artefact, original + c.artefact_suffix);
    auto verified = verify(c.signature);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_NE(verified.message().find(c.error), std::string::npos) << c.name << ": " << verified.message();
  }
}

TEST_F(UpdateSignature, a_wrong_key_id_is_named_as_minisign_names_it) {
  Minisign other(folder.path(), "other");
  auto verified = verify(other.sign(artefact, "quorvane 0.2.0 linux-x86_64"));
  ASSERT_FALSE(verified.ok());
  // minisign prints the key id in its public-key file's comment.
  // It has no leading zeros, so it can be shorter than 16 digits.
  auto comment = testing::read_text(folder / "other.pub");
  // "public key " is 11 characters long, so from is the position of the id's first digit.
  const auto from = comment.find("public key ") + 11;
  auto id = comment.substr(from, comment.find_first_of("\r\n", from) - from);
  EXPECT_NE(verified.message().find("key id " + id), std::string::npos) << verified.message();
}

TEST(UpdateKey, a_key_id_is_written_as_minisign_writes_it) {
  // One little-endian number in hex, with no leading zeros.
  struct Case {
    KeyId id;
    const char* text;
  };
  const Case cases[] = {
      {{0x81, 0x64, 0x88, 0x33, 0x6F, 0xCA, 0x60, 0x70}, "7060CA6F33886481"},
      {{0x1F, 0x8F, 0x2E, 0x92, 0x85, 0xC9, 0xBE, 0x0A}, "ABEC985922E8F1F"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
  };
  // The bytes are read from last to first: in the second case the leading 0A loses its zero digit,
  // which leaves 15 digits starting with ABEC.
  for (const auto& c : cases) EXPECT_EQ(key_id_text(c.id), c.text);
}

TEST(UpdateKey, the_configured_key_must_be_a_minisign_public_key_file) {
  struct Case {
    std::string configured;
    std::string error;
  };
  // The configured text is a whole public-key file in base64, whose key line is base64 again. The
  // last case pads "Xy" with 40 bytes to the 42 a key line needs, so it passes the length check
  // and fails on the algorithm.
  const std::vector<Case> cases{
      {"", "it holds no key line"},
      {"not base64!", "it is not base64 text"},
      {Minisign::encode("untrusted comment: minisign public key 0\nRWQ=\n"), "its key line is not 42 bytes"},
      {Minisign::encode("untrusted comment: x\n" + Minisign::encode("Xy" + std::string(40, 'k')) + "\n"),
       "it is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto key = PublicKey::from_config(c.configured);
    ASSERT_FALSE(key.ok()) << c.configured;
    EXPECT_NE(key.message().find(c.error), std::string::npos) << key.message();
  }
}

}  // namespace
}  // namespace quorvane_updater
