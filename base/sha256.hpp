#pragma once
// SHA-256 digests (OpenSSL) of bytes and of files, and standard base64.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane_base {

using Sha256Digest = std::array<unsigned char, 32>;

// An incremental SHA-256 for data that arrives in parts (downloads, files).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();
  void update(std::string_view bytes);
  // The digest of everything given; the hasher starts over afterwards.
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest of `bytes`.
Sha256Digest sha256(std::string_view bytes);
// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The digest of a file's contents, read in pieces; fails with
// "Could not read {file}: {reason}.".
Result<Sha256Digest> sha256_file(const std::filesystem::path& file);
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

// Lower-case hexadecimal digits of any bytes (two per byte).
std::string hex_lower(std::string_view bytes);
std::string hex_lower(const Sha256Digest& digest);

// Standard base64 (RFC 4648 alphabet, "=" fill, no line breaks).
std::string base64_encode(std::string_view bytes);

}  // namespace quorvane_base
