#pragma once
// SipHash-1-3 with an all-zero key: a stable 64-bit fingerprint of a text,
// the same in every run and on every machine (not a secret).

#include <cstdint>
#include <string_view>

namespace quorvane_agent {

std::uint64_t siphash13(std::string_view bytes);

}  // namespace quorvane_agent
