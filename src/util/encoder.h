// Encoder (quillon.Encoder): a caller-keyed cipher whose output is hexadecimal text
// with its characters reordered, with its building blocks public.
//
//   fEncrypt(str, key) = fSplitInfo(fMakeHex(str, key))
//   fDecrypt(str, key) = fMakeStr(fZipInfo(str), key)
//
// fMakeHex writes, for each character, the upper-case hexadecimal form of its
// Windows-1252 code plus the code of the key character at the same position (the key
// repeated without end). Sums from 16 to 255 give exactly two digits, so plain ASCII
// text under an ASCII key comes back through fDecrypt; a sum below 16 or above 255
// gives one or three digits and the text does not come back.
//
// The key arguments are in/out: to reach a position beyond the end of the key, the
// key is replaced by itself written twice (as often as needed), and the caller sees
// the lengthened key afterwards; a lengthened key gives the same results.
//
// fGetKeyMod with an empty key answers "0" (an empty key has no character to give);
// fMakeHex and fMakeStr give the empty text for an empty key before asking it.
// Failures raise errors and return nothing: a position of 0 or less is error 5; a
// pair that is not hexadecimal is error 13 (type mismatch); a negative character code
// is error 5.
//
// No state; any number of objects on any threads.
#pragma once

#include <cstddef>

#include "core/variant.h"

namespace quillon {

class Encoder : public Object {
 public:
  Text fGetKeyMod(int16_t& position, Text& key);
  Text fMakeHex(Text& str, Text& sKey);
  Text fMakeStr(Text& str, Text& sKey);
  Text fSplitInfo(Text& str);
  Text fZipInfo(Text& str);
  Text fEncrypt(Text& str, Text& sKey);
  Variant fDecrypt(Text& str, Text& sKey);
};

// The Windows-1252 code of the key character at `position` (from 1), doubling `key`
// in place until it reaches that far. The key must not be empty; position >= 1.
int KeyCodeAt(size_t position, Text& key);

}  // namespace quillon
