// The text helpers: UTF-8 and WTF-8 both ways, quote doubling and its reverse,
// digits, key repetition, padding, the e-mail shape, letter case, splitting and
// replacing, and the HTML encoder, on any text.
#include "core/text_helpers.h"
#include "fuzz_support.h"
#include "general/helper.h"
#include "web/html.h"

using namespace quillon;

namespace {

// Judges by a round trip: bytes that decoding has to replace or drop come back different, so only
// text already in the form ToUtf8 writes passes.
bool ValidUtf8(const std::string& s) { return ToUtf8(FromUtf8(s)) == s; }

bool HasLoneSurrogate(TextView t) {
  for (size_t i = 0; i < t.size(); ++i) {
    // A high unit with a low one after it is a pair, and both are stepped over: D83D DE00 passes,
    // while D800 before z, or DC01 alone, is reported.
    if (t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      ++i;
    } else if (t[i] >= 0xD800 && t[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int16_t minimum = in.ConsumeIntegral<int16_t>();
  const int16_t a = in.ConsumeIntegral<int16_t>(), b = in.ConsumeIntegral<int16_t>();
  const Text key = fuzz::TakeText(in, 16);
  const Text separator = fuzz::TakeText(in, 4);
  // Has to be the last draw, because it takes all the bytes that are left.
  const Text text = fuzz::TakeRest(in);

  // Encodings.
  const std::string utf8 = ToUtf8(text);
  QUILLON_FUZZ_CHECK(ValidUtf8(utf8), utf8);
  // A lone surrogate has no UTF-8 form, so this round trip is asked of well-formed text only; the
  // WTF-8 one below is asked of all.
  if (!HasLoneSurrogate(text)) QUILLON_FUZZ_CHECK(FromUtf8(utf8) == text, utf8);
  QUILLON_FUZZ_CHECK(FromWtf8(ToWtf8(text)) == text, ToWtf8(text));
  // The whole input again, bytes already drawn included, so that FromWtf8 also meets malformed
  // sequences.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  QUILLON_FUZZ_CHECK(ValidUtf8(ToUtf8(FromWtf8(raw))), raw);

  // Quote doubling and its reverse.
  const Text escaped = EscapeSql(text);
  QUILLON_FUZZ_CHECK(CollapseQuotes(escaped) == text, utf8);
  Helper helper;
  QUILLON_FUZZ_CHECK(helper.returnDisplayFriendlyStringFromSQL(helper.returnSQLFriendlyString(text)) == text, utf8);

  for (char16_t c : DigitsOnly(text)) QUILLON_FUZZ_CHECK(c >= u'0' && c <= u'9', utf8);
  // RepeatKey throws on an empty key, and nothing here would catch it.
  if (!key.empty() && text.size() < 4096) {
    const Text repeated = RepeatKey(text, key);
    QUILLON_FUZZ_CHECK(repeated.size() > text.size() && repeated.size() % key.size() == 0, utf8);
  }
  if (text.size() < 4096) {
    const Text padded = PadLeft(text, key, minimum);
    QUILLON_FUZZ_CHECK(key.empty() || static_cast<int>(padded.size()) >= minimum, utf8);
  }
  HasBit(a, b);
  IsValidEmail(text);

  QUILLON_FUZZ_CHECK(UpperCase(text).size() == text.size() && LowerCase(text).size() == text.size(), utf8);
  QUILLON_FUZZ_CHECK(Trim(text) == TrimLeft(TrimRight(text)), utf8);
  if (!separator.empty()) {
    const std::vector<Text> parts = Split(text, separator);
    Text joined;
    // The separator goes before each part but the first, which undoes the split exactly, empty
    // parts included.
    for (size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? Text() : separator) + parts[i];
    QUILLON_FUZZ_CHECK(joined == text, utf8);
    QUILLON_FUZZ_CHECK(ReplaceAll(text, separator, separator) == text, utf8);
  }

  const Text html = EncodeHtml(text);
  // The ampersand is not checked, since the entities themselves contain it.
  for (char16_t c : html) QUILLON_FUZZ_CHECK(c != u'<' && c != u'>' && c != u'"', ToUtf8(html));
  return 0;
}
