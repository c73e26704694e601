// The MD5 message digest (RFC 1321), written here from the published algorithm.
//
// A text becomes bytes one per character: the low 8 bits of each UTF-16 code unit, so
// U+0000..U+00FF give their Latin-1 byte and any other character loses its high byte.
// The digest is written as 32 lower-case hexadecimal digits, two per byte in the
// standard order. The report render addresses carry such digests and the render page
// recomputes them on its side, so the byte rule and the lower-case form are part of
// that exchange and must not change. cMD5 (util) and the report render address
// (report) both use these functions.
//
// Pure: safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/text.h"

namespace quillon {

using Md5Digest = std::array<uint8_t, 16>;

// The digest of raw bytes.
Md5Digest Md5(const uint8_t* data, size_t size);
// The digest of a text's bytes (low 8 bits of each code unit), without copying it.
Md5Digest Md5(TextView text);
// 32 lower-case hexadecimal digits.
Text Md5Hex(const Md5Digest& digest);
// The digest of a text's bytes as 32 lower-case hexadecimal digits.
Text Md5Hex(TextView text);

}  // namespace quillon
