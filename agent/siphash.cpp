#include "agent/siphash.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace quorvane_agent {

namespace {

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct ContextDeleter {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

EVP_MAC* siphash_mac() {
  // Fetched once: the algorithm object is immutable and may be shared.
  static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
  return mac.get();
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  std::unique_ptr<EVP_MAC_CTX, ContextDeleter> context(
      siphash_mac() != nullptr ? EVP_MAC_CTX_new(siphash_mac()) : nullptr);
  if (!context) throw std::runtime_error("OpenSSL has no SipHash");
  const std::array<unsigned char, 16> key{};
  std::size_t size = 8;
  unsigned int c_rounds = 1;
  unsigned int d_rounds = 3;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  std::array<unsigned char, 8> out{};
  std::size_t written = 0;
  if (EVP_MAC_init(context.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      EVP_MAC_final(context.get(), out.data(), &written, out.size()) != 1 || written != out.size()) {
    throw std::runtime_error("SipHash failed");
  }
  // The digest is the 64-bit result in little-endian byte order.
  std::uint64_t value = 0;
  for (std::size_t i = out.size(); i > 0; --i) value = (value << 8) | out[i - 1];
  return value;
}

}  // namespace quorvane_agent
