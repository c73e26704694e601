// The ciphers and the card check on any input: the additive cipher with the
// installation key and the Encoder's hexadecimal cipher give their texts back, or
// fail with the runtime's errors, never otherwise; the card check answers "True" or
// its list of failed tests.
#include <cstdlib>

#include "core/error.h"
#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "util/cccheck.h"
#include "util/decrypt.h"
#include "util/encoder.h"

using namespace quillon;

namespace {

bool InCodePage(TextView t) {
  for (char16_t c : t) {
    if (AnsiCode(c) == 63 && c != u'?') return false;
  }
  return true;
}

bool Ascii7(TextView t) {
  for (char16_t c : t) {
    if (c >= 128) return false;
  }
  return true;
}

template <typename Fn>
bool Try(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const Error& e) {
    const int n = e.number();
    QUILLON_FUZZ_CHECK(n == errors::kInvalidProcedureCall || n == errors::kTypeMismatch || n == errors::kOverflow,
                       std::to_string(n));
    return false;
  }
}

const char* const kFailures[] = {"Wrong card type", "Wrong length", "Wrong checksum", "Unknown cardtype",
                                 "Invalid expiry date"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keyed = [] { return setenv("QUILLON_STRING_CIPHER_KEY", "Kq8#vLmP2zWx4R", 1) == 0; }();
  (void)keyed;
  FuzzedDataProvider in(data, size);
  const int16_t position = in.ConsumeIntegral<int16_t>();
  Text number = fuzz::TakeText(in, 32), type = fuzz::TakeText(in, 8), month = fuzz::TakeText(in, 6),
       year = fuzz::TakeText(in, 8);
  Text key = fuzz::TakeText(in, 24);
  Text text = fuzz::TakeRest(in);
  if (text.size() > 2048) text.resize(2048);

  // The additive cipher: what enciphers deciphers back.
  Text enciphered;
  if (Try([&] { enciphered = EncipherWithStringKey(text); }) && InCodePage(text)) {
    Text back;
    QUILLON_FUZZ_CHECK(Try([&] { back = DecipherWithStringKey(enciphered); }), fuzz::Show(text));
    QUILLON_FUZZ_CHECK(back == text, fuzz::Show(text));
  }
  decrypt d;
  Try([&] { d.fEncryptString(text); });
  Try([&] { d.fDecryptString(text); });

  // The Encoder: plain ASCII under an ASCII key whose sums stay two hexadecimal digits comes back.
  Encoder e;
  Text hex;
  Text k1 = key, k2 = key;
  if (Try([&] { hex = e.fEncrypt(text, k1); }) && !key.empty() && Ascii7(text) && Ascii7(key)) {
    bool two_digits = true;
    for (size_t i = 0; i < text.size(); ++i) {
      const int sum = AnsiCode(text[i]) + AnsiCode(key[i % key.size()]);
      two_digits = two_digits && sum >= 16 && sum <= 255;
    }
    if (two_digits) {
      Variant back;
      QUILLON_FUZZ_CHECK(Try([&] { back = e.fDecrypt(hex, k2); }), fuzz::Show(text));
      QUILLON_FUZZ_CHECK(back.IsText() && back.text() == text, fuzz::Show(text));
    }
  }
  Text k3 = key;
  int16_t p = position;
  Try([&] { e.fGetKeyMod(p, k3); });
  Try([&] { e.fZipInfo(text); });
  Try([&] { e.fSplitInfo(text); });
  Text k4 = key;
  Try([&] { e.fMakeStr(text, k4); });

  // The card check.
  Text answer;
  cccheck check;
  if (Try([&] { answer = check.fCheckCC(number, type, month, year); }) && answer != u"True") {
    for (const Text& part : Split(answer, u";")) {
      bool known = false;
      for (const char* f : kFailures) known = known || part == Ascii(f);
      QUILLON_FUZZ_CHECK(known, fuzz::Show(answer));
    }
  }
  PassesLuhn(DigitsOnly(number));
  return 0;
}
