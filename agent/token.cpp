#include "agent/token.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "base/sha256.hpp"

namespace quorvane_agent {

namespace {

// Fills `bytes` from getrandom, or /dev/urandom on kernels without it. There
// is no weaker fallback: a guessable token would let any local program spend
// the user's API keys through the gateway.
void system_random(unsigned char* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got >= 0) {
      filled += static_cast<std::size_t>(got);
      continue;
    }
    if (errno == EINTR) continue;
    break;
  }
  if (filled == size) return;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && filled < size) {
    const ssize_t got = ::read(fd, bytes + filled, size - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  if (filled != size) {
    std::fputs("quorvane: the system's random generator cannot be read\n", stderr);
    std::terminate();
  }
}

}  // namespace

std::string make_token() {
  std::array<unsigned char, 16> bytes{};
  system_random(bytes.data(), bytes.size());
  return quorvane_base::hex_lower(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool bearer_matches(std::string_view header_value, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  for (char c : header_value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  if (token.empty() || header_value.size() != kScheme.size() + token.size()) return false;
  // The length is no secret (every token has 32 digits); the digits are, so
  // they are compared without stopping at the first difference.
  const bool scheme_ok = header_value.substr(0, kScheme.size()) == kScheme;
  const bool token_ok =
      CRYPTO_memcmp(header_value.data() + kScheme.size(), token.data(), token.size()) == 0;
  return scheme_ok && token_ok;
}

}  // namespace quorvane_agent
