// cMD5 (quillon.cMD5): the MD5 message digest (RFC 1321) of a text, as 32 lower-case
// hexadecimal digits.
//
// A text becomes bytes one per character: the low 8 bits of each UTF-16 code unit, so
// U+0000..U+00FF give their Latin-1 byte and any other character loses its high byte.
// The report render page recomputes these digests on its side, so this byte rule and
// the lower-case form are part of that exchange and must not change.
//
// The digest is written here from the published algorithm; Md5 and Md5Hex are the
// building blocks other units use. Everything is pure: any number of objects on any
// threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/variant.h"

namespace quillon {

class cMD5 : public Object {
 public:
  // The digest of the text's bytes; sMessage is left unchanged.
  Text md5(Text& sMessage) const;
};

using Md5Digest = std::array<uint8_t, 16>;

// The digest of raw bytes.
Md5Digest Md5(const uint8_t* data, size_t size);
// The digest of a text's bytes (low 8 bits of each code unit), without copying it.
Md5Digest Md5(TextView text);
// 32 lower-case hexadecimal digits.
Text Md5Hex(const Md5Digest& digest);

}  // namespace quillon
