// decrypt (quillon.decrypt): the additive character cipher the pages use to keep
// texts such as database passwords out of plain sight in their settings.
//
// Each character's Windows-1252 code is added to (enciphering) or taken from
// (deciphering) the code of the installation key's character at the same position,
// the key repeated as often as the text needs. The key is the installation setting
// StringCipherKey: the environment variable QUILLON_STRING_CIPHER_KEY or, when that
// is unset or empty, the first line (without its line break, read as UTF-8) of the
// file named by QUILLON_STRING_CIPHER_KEY_FILE. There is no built-in key: a missing
// or empty key raises error 5 naming the setting. The key is read on every call, so
// a changed setting takes effect at once.
//
// A code sum above 255 or a negative difference has no character and raises error 5
// (invalid procedure call), as the runtime's Chr does; no partial result is returned.
//
// No state; any number of objects on any threads (the setting is only read).
#pragma once

#include "core/variant.h"

namespace quillon {

class decrypt : public Object {
 public:
  // The enciphered text; the empty value for an empty text.
  Variant fEncryptString(Text& sCrypt);
  // The deciphered text; False for an empty text.
  Variant fDecryptString(Text& sCrypt);
};

// The installation key, or error 5 when neither setting gives one.
Text StringCipherKey();

// The additive cipher with the installation key; the empty text gives the empty text
// (the key is still required).
Text EncipherWithStringKey(TextView text);
Text DecipherWithStringKey(TextView text);

}  // namespace quillon
