// Keyed digests: HMAC-SHA-256 (RFC 2104 over SHA-256), through OpenSSL.
//
// Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillon::hmac {

// The HMAC-SHA-256 of `message` under `key` (both taken as bytes), as 64 lower-case
// hexadecimal digits.
std::string Sha256Hex(std::string_view key, std::string_view message);

// Whether two texts are equal, compared without stopping at the first difference, so
// the time taken tells nothing about how much of a guessed digest was right.
bool SameDigest(std::string_view a, std::string_view b);

}  // namespace quillon::hmac
