#pragma once
// Minisign signatures, checked with libsodium: the public key as the
// configuration holds it (the base64 text of a minisign public-key file),
// the signature file (an untrusted comment, the Ed25519 signature of the file
// or of its BLAKE2b-512 hash, a trusted comment and the global signature over
// signature and trusted comment), and the check of a file against both.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_updater {

using KeyId = std::array<std::uint8_t, 8>;

// "CDE0791254542251": the key id as minisign prints it.
std::string key_id_text(const KeyId& id);

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};

  // `configured` is the base64 text of a public-key file ("untrusted
  // comment: …" then the key line); fails with "The update key is not a
  // minisign public key: {why}."
  static quorvane_base::Result<PublicKey> from_config(std::string_view configured);
  // The key line alone ("RW…").
  static quorvane_base::Result<PublicKey> from_line(std::string_view line);
};

struct Signature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash was signed; "Ed": the file itself
  KeyId id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};

  // A signature file's text; fails with "the signature is not a minisign
  // signature ({why})".
  static quorvane_base::Result<Signature> parse(std::string_view text);
};

// Checks, in this order, that the signature was made with `key` (its key
// id), that its trusted comment is the one signed, and that it signs the
// bytes of `file`. Errors are phrased to follow "The update did not
// install: ".
quorvane_base::Result<void> verify_file(const PublicKey& key, const Signature& signature,
                                        const std::filesystem::path& file);

}  // namespace quorvane_updater
