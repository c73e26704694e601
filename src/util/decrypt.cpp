/*
 * Shifts each character code of a text up or down by the key's code at the same position. Both
 * cipher functions run through Shift with opposite signs, so one undoes the other while the key
 * stays the same. Shift fetches the key from the environment or the key file on each call, and the
 * decrypt methods add only their own answers for an empty text.
 */
#include "util/decrypt.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/text_helpers.h"

namespace quillon {

namespace {

constexpr char kKeySetting[] = "QUILLON_STRING_CIPHER_KEY";
constexpr char kKeyFileSetting[] = "QUILLON_STRING_CIPHER_KEY_FILE";

Error KeyMissing(const Text& why) {
  return Error(errors::kInvalidProcedureCall,
               u"The text cipher key StringCipherKey is not set (" + why +
                   u"): set QUILLON_STRING_CIPHER_KEY, or QUILLON_STRING_CIPHER_KEY_FILE to a file holding it");
}

// Adds (sign 1) or subtracts (sign -1) the key's codes, position by position.
Text Shift(TextView text, int sign) {
  // Read before the empty-text test, so a missing key raises its error even when there is nothing
  // to shift.
  const Text key = StringCipherKey();
  if (text.empty()) return Text();
  const Text repeated = RepeatKey(text, key);
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // With the key character 'K' (75), 'a' (97) becomes 172, and 172 - 75 gives 97 again.
    const int code = AnsiCode(text[i]) + sign * AnsiCode(repeated[i]);
    if (code < 0 || code > 255) {
      throw Error::InvalidProcedureCall(sign > 0
                                            ? u"the enciphered character code " + DecimalText(code) + u" at position " +
                                                  DecimalText(static_cast<int64_t>(i + 1)) + u" is above 255"
                                            : u"the text was not enciphered with this key (negative code at "
                                              u"position " +
                                                  DecimalText(static_cast<int64_t>(i + 1)) + u")");
    }
    out.push_back(AnsiChar(code));
  }
  return out;
}

}  // namespace

Text StringCipherKey() {
  const char* value = std::getenv(kKeySetting);
  if (value != nullptr && *value != '\0') return FromUtf8(value);

  const char* file = std::getenv(kKeyFileSetting);
  if (file == nullptr || *file == '\0') throw KeyMissing(u"neither setting is given");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw KeyMissing(u"cannot read the key file " + FromUtf8(file));
  std::string line;
  std::getline(in, line);
  // The binary stream keeps the carriage return of a CRLF line; dropping it before the empty test
  // makes a line of only that character count as no key.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw KeyMissing(u"the first line of the key file " + FromUtf8(file) + u" is empty");
  return FromUtf8(line);
}

Text EncipherWithStringKey(TextView text) { return Shift(text, 1); }
Text DecipherWithStringKey(TextView text) { return Shift(text, -1); }

Variant decrypt::fEncryptString(Text& sCrypt) {
  Text out = EncipherWithStringKey(sCrypt);
  if (out.empty()) return Variant();
  return Variant(std::move(out));
}

Variant decrypt::fDecryptString(Text& sCrypt) {
  Text out = DecipherWithStringKey(sCrypt);
  if (sCrypt.empty()) return Variant(kFalse);
  return Variant(std::move(out));
}

}  // namespace quillon
