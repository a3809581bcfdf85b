/*
 * Parses minisign keys and signatures and checks a file against them. PublicKey::from_config and
 * Signature::parse cut fixed-size fields out of decoded base64. verify_file takes both results: it
 * compares the key ids, checks the global signature, then checks the file either through its hash
 * (verify_hashed, fed by read_pieces) or as a whole (verify_whole). libsodium must have started
 * before its signature calls are used, so from_config and verify_file each begin with
 * sodium_ready.
 */
#include "app/updater/minisign.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_updater {

namespace {

using quorvane_base::fail;
using quorvane_base::Result;

bool sodium_ready() {
  // Idempotent and thread-safe; below zero only when libsodium cannot run.
  return sodium_init() >= 0;
}

// No characters are given to ignore, so a line break or blank inside the text makes this fail:
// callers pass a single line, or a configured key written without breaks. `end` must reach the end
// of the text, since libsodium otherwise accepts the part before a foreign character.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines(std::string_view text) {
  // A final line end opens no further line, while blank lines in between stay as empty entries:
  // "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Feeds the file's bytes to `take` in pieces; fails with the reason.
template <class Take>
Result<void> read_pieces(const std::filesystem::path& file, Take take) {
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(fmt::format("the download could not be read ({})", quorvane_base::errno_text(errno)));
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  for (;;) {
    ssize_t got = ::read(fd.get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(fmt::format("the download could not be read ({})", quorvane_base::errno_text(errno)));
    if (got == 0) return {};
    // A read may return fewer bytes than asked for, so `got`, not the buffer's size, bounds the
    // piece.
    take(piece.data(), static_cast<std::size_t>(got));
  }
}

// Ed25519 over the file's bytes as they stand: the legacy form signs the
// whole message, so the file is mapped rather than read into memory.
Result<bool> verify_whole(const Signature& signature, const PublicKey& key, const std::filesystem::path& file) {
  quorvane_base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(fmt::format("the download could not be read ({})", quorvane_base::errno_text(errno)));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return fail(fmt::format("the download could not be read ({})", quorvane_base::errno_text(errno)));
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of zero, so an empty file is checked as an empty message, with a pointer
  // to a real byte.
  if (size == 0) {
    static const unsigned char nothing = 0;
    return crypto_sign_verify_detached(signature.signature.data(), &nothing, 0, key.key.data()) == 0;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapped == MAP_FAILED) {
    return fail(fmt::format("the download could not be read ({})", quorvane_base::errno_text(errno)));
  }
  const bool good = crypto_sign_verify_detached(signature.signature.data(), static_cast<const unsigned char*>(mapped),
                                                size, key.key.data()) == 0;
  ::munmap(mapped, size);
  return good;
}

// Hashes the file in pieces, so memory use does not grow with its size, then checks the signature
// over the 64 bytes of the hash. No hash key is given: a keyed hash would differ from the one that
// was signed.
Result<bool> verify_hashed(const Signature& signature, const PublicKey& key, const std::filesystem::path& file) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_pieces(file, [&](const std::uint8_t* bytes, std::size_t size) {
    crypto_generichash_update(&state, bytes, size);
  });
  if (!read.ok()) return read.error();
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) == 0;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign prints the eight bytes as one little-endian number, in hex with
  // no leading zeros, so an id read from its key files matches ours.
  std::uint64_t number = 0;
  // The test comes before the decrement, so the body runs from id[7] down to id[0] and the
  // unsigned index does not wrap inside it. The bytes 51 22 54 54 12 79 E0 CD print as
  // CDE0791254542251.
  for (std::size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
  return fmt::format("{:X}", number);
}

Result<PublicKey> PublicKey::from_line(std::string_view line) {
  auto bytes = base64(line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the exact size keeps the copies
  // below within the buffer.
  if (!bytes || bytes->size() != 42) return fail("The update key is not a minisign public key: its key line is not 42 bytes of base64.");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail("The update key is not a minisign public key: it is not an Ed25519 key.");
  }
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> PublicKey::from_config(std::string_view configured) {
  if (!sodium_ready()) return fail("The update key cannot be checked: libsodium could not start.");
  // There are two layers of base64: this one yields the key file's text, and from_line decodes the
  // key line inside it.
  auto text = base64(configured);
  if (!text) return fail("The update key is not a minisign public key: it is not base64 text.");
  std::string_view file(reinterpret_cast<const char*>(text->data()), text->size());
  for (auto line : lines(file)) {
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    // The first line that is neither blank nor a comment decides the outcome; lines after it are
    // not looked at.
    return from_line(line);
  }
  return fail("The update key is not a minisign public key: it holds no key line.");
}

Result<Signature> Signature::parse(std::string_view text) {
  auto wrong = [](std::string_view why) {
    return fail(fmt::format("the signature is not a minisign signature ({})", why));
  };
  auto all = lines(text);
  if (all.size() < 4) return wrong("it has fewer than four lines");
  if (!all[0].starts_with(kUntrusted)) return wrong("its first line is not an untrusted comment");
  auto signature = base64(all[1]);
  // The layout is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all.
  if (!signature || signature->size() != 74) return wrong("its signature line is not 74 bytes of base64");
  Signature out;
  // The case of the second letter picks the check that verify_file runs: "Ed" leads to
  // verify_whole, "ED" to verify_hashed.
  if ((*signature)[0] == 'E' && (*signature)[1] == 'd') {
    out.prehashed = false;
  } else if ((*signature)[0] == 'E' && (*signature)[1] == 'D') {
    out.prehashed = true;
  } else {
    return wrong("its algorithm is neither Ed nor ED");
  }
  std::memcpy(out.id.data(), signature->data() + 2, 8);
  std::memcpy(out.signature.data(), signature->data() + 10, 64);
  if (!all[2].starts_with(kTrusted)) return wrong("its third line is not a trusted comment");
  out.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  auto global = base64(all[3]);
  if (!global || global->size() != 64) return wrong("its global signature is not 64 bytes of base64");
  std::memcpy(out.global_signature.data(), global->data(), 64);
  // Blank lines after the fourth are let through; further text is not.
  for (std::size_t i = 4; i < all.size(); ++i) {
    if (!all[i].empty()) return wrong("it has more than four lines");
  }
  return out;
}

Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file) {
  if (!sodium_ready()) return fail("the signature cannot be checked: libsodium could not start");
  // The id is a label and proves nothing by itself. Comparing it first gives a wrong key a clear
  // message before a signature is worked out.
  if (signature.id != key.id) {
    return fail(fmt::format("it was signed with another key (key id {}, not {})", key_id_text(signature.id),
                            key_id_text(key.id)));
  }
  // The global signature covers the file's signature and the trusted
  // comment, so neither can be swapped for another release's.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  // The order must match what was signed: the 64 signature bytes, then the comment's text without
  // its "trusted comment: " prefix.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail("its signature's trusted comment does not match the signature");
  }
  // An error here means that the file could not be read; false means that it was read and the
  // signature does not fit it.
  auto good = signature.prehashed ? verify_hashed(signature, key, file) : verify_whole(signature, key, file);
  if (!good.ok()) return good.error();
  if (!*good) return fail("its signature does not match the downloaded file");
  return {};
}

}  // namespace quorvane_updater
